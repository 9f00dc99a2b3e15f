#!/usr/bin/python3
"""An independent Modbus server for the tests, built on pymodbus (3.0 or 3.8).

Over TCP it serves on --host (default 127.0.0.1) and --port (default: a free
one) and prints "port N" once it listens; with --serial DEVICE it serves
Modbus RTU on that serial device (8 data bits, --parity, --stop, --baud) and
prints "serial DEVICE" once the device is open.  It answers each --unit
(default 1; repeat the option for several units) with --size (default 65536)
coils, discrete inputs, holding registers and input registers each, at 0-based
addresses as on the wire; a request beyond them gets the illegal data address
exception, a request for another unit no answer.  Then it reads control lines
on stdin, answering each on stdout (UNIT defaults to the first unit; TABLE is
coils, discrete, holding or input, as a board line names them):

    set TABLE ADDRESS WORD [UNIT]  a bit table's 16 bits from ADDRESS, or one register -> "ok"
    get TABLE ADDRESS [UNIT]       the same as one word                               -> "WORD"
    inputs ADDRESS WORD [UNIT]     set discrete ADDRESS WORD                          -> "ok"
    coils ADDRESS [UNIT]           get coils ADDRESS                                  -> "WORD"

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


# The tables by the names board lines give them, with pymodbus's store key and whether a word
# is 16 bits from an address or one register.
TABLES = {
    "coils": ("c", True),
    "discrete": ("d", True),
    "holding": ("h", False),
    "input": ("i", False),
}


BLOCKS = ("di", "co", "hr", "ir")  # pymodbus's names of the four blocks of a unit


def new_unit(blocks):
    """A unit on one data block per table.  3.0 shifts every address by one unless zero_mode is
    set; 3.8 no longer takes zero_mode and always shifts (see wire_shift)."""
    try:
        return ModbusSlaveContext(**blocks, zero_mode=True)
    except TypeError:
        return ModbusSlaveContext(**blocks)


def wire_shift():
    """The block address pymodbus uses for wire address 0, found by trying it."""
    probe = ModbusSequentialDataBlock(0, [False] * 2)
    new_unit({key: probe for key in BLOCKS}).setValues(1, 0, [True])
    return probe.getValues(0, 2).index(True)


class Units:
    """The units served, addressed on the control side as on the wire."""

    def __init__(self, ids, size):
        self.shift = wire_shift()
        self.first = ids[0]
        self.units = {
            i: new_unit({key: self.block(size, key in ("di", "co")) for key in BLOCKS})
            for i in dict.fromkeys(ids)
        }

    def unit(self, unit):
        return self.units[self.first if unit is None else unit]

    def block(self, size, bits):
        return ModbusSequentialDataBlock(self.shift, [False if bits else 0] * size)

    def set(self, table, address, word, unit=None):
        key, bits = TABLES[table]
        values = [bool(word >> i & 1) for i in range(WIDTH)] if bits else [word & 0xFFFF]
        self.unit(unit).store[key].setValues(address + self.shift, values)
        return "ok"

    def get(self, table, address, unit=None):
        key, bits = TABLES[table]
        values = self.unit(unit).store[key].getValues(address + self.shift, WIDTH if bits else 1)
        return str(sum(1 << i for i, bit in enumerate(values) if bit) if bits else values[0])

    def control(self, line):
        words = line.split()
        try:
            numbers = [int(w, 0) for w in words[2:]] if words[:1] in (["set"], ["get"]) else []
            if words[:1] == ["set"] and len(numbers) in (2, 3):
                return self.set(words[1], *numbers)
            if words[:1] == ["get"] and len(numbers) in (1, 2):
                return self.get(words[1], *numbers)
            numbers = [int(w, 0) for w in words[1:]]
            if words[:1] == ["inputs"] and len(numbers) in (2, 3):
                return self.set("discrete", *numbers)
            if words[:1] == ["coils"] and len(numbers) in (1, 2):
                return self.get("coils", *numbers)
        except (KeyError, ValueError, IndexError):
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
