#!/usr/bin/python3
"""pymodbus's TCP client against kesto-io serve: writes and reads each table of unit 1 and
prints one line per request, a value or the exception code it got back.

    pymodbus_client.py PORT
"""

import sys

from pymodbus.client import ModbusTcpClient


def answer(reply, value):
    if reply.isError():
        return f"exception {getattr(reply, 'exception_code', '?')}"
    return value(reply)


def main():
    client = ModbusTcpClient("127.0.0.1", port=int(sys.argv[1]), timeout=2)
    if not client.connect():
        print("no connection", file=sys.stderr)
        return 1
    hexword = lambda r: f"{r.registers[0]:#06x}"
    word = lambda r: f"{sum(bit << i for i, bit in enumerate(r.bits[:16])):#06x}"
    steps = [
        ("write holding 9", lambda: client.write_register(9, 0x8421, slave=1), lambda r: "ok"),
        ("read coils 144", lambda: client.read_coils(144, 16, slave=1), word),
        ("read discrete 144", lambda: client.read_discrete_inputs(144, 16, slave=1), word),
        ("read input 9", lambda: client.read_input_registers(9, 1, slave=1), hexword),
        ("write coils 146", lambda: client.write_coils(146, [True, True], slave=1),
         lambda r: "ok"),
        ("read holding 9", lambda: client.read_holding_registers(9, 1, slave=1), hexword),
        ("read holding 16", lambda: client.read_holding_registers(16, 1, slave=1), hexword),
        ("write coil 256", lambda: client.write_coil(256, True, slave=1), lambda r: "ok"),
    ]
    for name, request, value in steps:
        print(f"{name}: {answer(request(), value)}", flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
