#!/usr/bin/python3
"""An independent Modbus server for the tests, built on pymodbus (3.0 or 3.8).

Over TCP it serves on --host (default 127.0.0.1) and --port (default: a free
one) and prints "port N" once it listens; with --serial DEVICE it serves
Modbus RTU on that serial device (8 data bits, --parity, --stop, --baud) and
prints "serial DEVICE" once the device is open.  It answers each --unit
(default 1; repeat the option for several units) with --size (default 65536)
coils and as many discrete inputs, at 0-based addresses as on the wire; a
request beyond them gets the illegal data address exception, a request for
another unit no answer.  Then it reads control lines on stdin, answering each
on stdout (UNIT defaults to the first unit):

    inputs ADDRESS WORD [UNIT]  set the 16 discrete inputs from ADDRESS to WORD's bits -> "ok"
    coils ADDRESS [UNIT]        the 16 coils from ADDRESS as one word                  -> "WORD"

It exits when stdin closes, so a crashed test leaves no server behind.
"""

import argparse
import asyncio
import inspect
import logging
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)

try:  # pymodbus 3.8 (Debian 13)
    from pymodbus.framer import FramerType
    from pymodbus.server import ModbusSerialServer, ModbusTcpServer

    RTU = FramerType.RTU
except ImportError:  # pymodbus 3.0 (Debian 12)
    from pymodbus.framer.rtu_framer import ModbusRtuFramer as RTU
    from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer

WIDTH = 16


def refuse_reads_beyond_the_blocks():
    """3.8 answers a read beyond the data blocks with no bits instead of the illegal data address
    exception that 3.0 (and the Modbus protocol) gives; make it answer as a server should."""
    try:
        from pymodbus.pdu import ExceptionResponse
        from pymodbus.pdu.bit_message import ReadCoilsRequest
    except ImportError:
        return  # 3.0 validates every read
    unchecked = ReadCoilsRequest.update_datastore  # also the discrete inputs' request

    async def checked(self, context):
        if not context.validate(self.function_code, self.address, self.count):
            return ExceptionResponse(self.function_code, ExceptionResponse.ILLEGAL_ADDRESS)
        return await unchecked(self, context)

    ReadCoilsRequest.update_datastore = checked


def new_unit(di, co):
    """A unit on two data blocks.  3.0 shifts every address by one unless zero_mode is set;
    3.8 no longer takes zero_mode and always shifts (see wire_shift)."""
    try:
        return ModbusSlaveContext(di=di, co=co, zero_mode=True)
    except TypeError:
        return ModbusSlaveContext(di=di, co=co)


def wire_shift():
    """The block address pymodbus uses for wire address 0, found by trying it."""
    probe = ModbusSequentialDataBlock(0, [False] * 2)
    new_unit(probe, probe).setValues(1, 0, [True])
    return probe.getValues(0, 2).index(True)


class Units:
    """The units served, addressed on the control side as on the wire."""

    def __init__(self, ids, size):
        self.shift = wire_shift()
        self.first = ids[0]
        self.units = {
            i: new_unit(self.block(size), self.block(size)) for i in dict.fromkeys(ids)
        }

    def block(self, size):
        return ModbusSequentialDataBlock(self.shift, [False] * size)

    def control(self, line):
        words = line.split()
        try:
            if len(words) in (3, 4) and words[0] == "inputs":
                unit = self.units[int(words[3]) if len(words) == 4 else self.first]
                address, word = int(words[1]) + self.shift, int(words[2], 0)
                unit.store["d"].setValues(address, [bool(word >> i & 1) for i in range(WIDTH)])
                return "ok"
            if len(words) in (2, 3) and words[0] == "coils":
                unit = self.units[int(words[2]) if len(words) == 3 else self.first]
                bits = unit.store["c"].getValues(int(words[1]) + self.shift, WIDTH)
                return str(sum(1 << i for i, bit in enumerate(bits) if bit))
        except (KeyError, ValueError):
            pass
        return "error: " + line.strip()


async def serve(server, serial):
    """Starts the server and returns once it listens or has the device open."""
    if "background" in inspect.signature(server.serve_forever).parameters:
        await server.serve_forever(background=True)  # 3.8: returns once listening
        return None
    if serial:
        await server.start()  # 3.0: opens the device; serve_forever only idles
        return None
    task = asyncio.create_task(server.serve_forever())  # 3.0: sets serving once listening
    await server.serving
    return task


def tcp_port(server):
    listener = getattr(server, "server", None) or server.transport  # 3.0 or 3.8
    return listener.sockets[0].getsockname()[1]


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--unit", type=int, action="append")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--size", type=int, default=65536)
    parser.add_argument("--serial")
    parser.add_argument("--baud", type=int, default=9600)
    parser.add_argument("--parity", default="N", choices="NEO")
    parser.add_argument("--stop", type=int, default=1, choices=(1, 2))
    args = parser.parse_args()
    # Exception replies and closed connections are what the tests provoke, not news.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

    refuse_reads_beyond_the_blocks()
    units = Units(args.unit or [1], args.size)
    context = ModbusServerContext(slaves=units.units, single=False)
    if args.serial:
        server = ModbusSerialServer(
            context,
            framer=RTU,
            port=args.serial,
            baudrate=args.baud,
            parity=args.parity,
            stopbits=args.stop,
            bytesize=8,
            ignore_missing_slaves=True,
        )
    else:
        address = (args.host, args.port)
        try:  # 3.0 refuses a restart on the same port without reuse
            server = ModbusTcpServer(
                context, address=address, ignore_missing_slaves=True, allow_reuse_address=True
            )
        except TypeError:  # 3.8 always reuses, and refuses the option
            server = ModbusTcpServer(context, address=address, ignore_missing_slaves=True)
    task = await serve(server, args.serial)

    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    print("serial " + args.serial if args.serial else "port %d" % tcp_port(server), flush=True)
    while line := (await stdin.readline()).decode():
        print(units.control(line), flush=True)
    if task:
        task.cancel()


asyncio.run(main())
