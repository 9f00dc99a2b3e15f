#!/usr/bin/python3
"""An independent Modbus TCP server for the tests, built on pymodbus.

It serves one unit (--unit, default 1) on --host (default 127.0.0.1) and --port
(default: a free one) with --size (default 65536) coils and as many discrete
inputs, at 0-based addresses as on the wire; a request beyond them gets the
illegal data address exception.  Once it listens it prints "port N".  Then it
reads control lines on stdin, answering each on stdout:

    inputs ADDRESS WORD   set the 16 discrete inputs from ADDRESS to WORD's bits -> "ok"
    coils ADDRESS         the 16 coils from ADDRESS as one word                  -> "WORD"

It exits when stdin closes, so a crashed test leaves no server behind.
"""

import argparse
import asyncio
import logging
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server.async_io import ModbusTcpServer

WIDTH = 16


def control(unit, line):
    words = line.split()
    if len(words) == 3 and words[0] == "inputs":
        address, word = int(words[1]), int(words[2], 0)
        unit.store["d"].setValues(address, [bool(word >> i & 1) for i in range(WIDTH)])
        return "ok"
    if len(words) == 2 and words[0] == "coils":
        bits = unit.store["c"].getValues(int(words[1]), WIDTH)
        return str(sum(1 << i for i, bit in enumerate(bits) if bit))
    return "error: " + line.strip()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--unit", type=int, default=1)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--size", type=int, default=65536)
    args = parser.parse_args()
    # Exception replies and closed connections are what the tests provoke, not news.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

    def block():
        return ModbusSequentialDataBlock(0, [False] * args.size)

    # zero_mode: without it pymodbus shifts every address by one.
    unit = ModbusSlaveContext(di=block(), co=block(), zero_mode=True)
    context = ModbusServerContext(slaves={args.unit: unit}, single=False)
    server = ModbusTcpServer(
        context, address=(args.host, args.port), allow_reuse_address=True
    )
    task = asyncio.create_task(server.serve_forever())
    await server.serving

    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    print("port", server.server.sockets[0].getsockname()[1], flush=True)
    while line := (await stdin.readline()).decode():
        print(control(unit, line), flush=True)
    task.cancel()


asyncio.run(main())
