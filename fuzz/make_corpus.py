#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

The targets read their inputs with FuzzedDataProvider: bytes from the front, numbers
from the back (first number at the last byte, most significant byte first). An input
here is built the same way: `front` bytes and the numbers in the order they are read.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Input:
    def __init__(self):
        self.front = bytearray()
        self.tail = bytearray()  # in the order read

    def number(self, value, low, high):
        span = high - low
        width = max(1, (span.bit_length() + 7) // 8)
        offset = value - low
        self.tail += offset.to_bytes(width, "big")
        return self

    def byte(self, value):
        return self.number(value, 0, 255)

    def bytes(self, data):
        self.front += bytes(data)
        return self

    def data(self):
        return bytes(self.front) + bytes(reversed(self.tail))


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def sealed(reply):
    reply = bytearray(reply)
    reply[-1] = xor(reply[:-1])
    return reply


def arrive(data, gap=1):
    """Bytes one gap (250 ms) apart; the exchange drops what came before it writes."""
    out = bytearray()
    for b in data:
        out += bytes([gap, b])
    return out


ACKS = bytes([255] + [253] * 13 + [252])


def accepted(reply):
    return arrive(ACKS) + arrive(sealed(reply), 0)


def text(s, width):
    b = s.encode("latin-1")[: width - 1]
    return b + bytes(width - len(b))


def identity_reply():
    r = text("1.22", 8) + text("HW3", 8) + text("A1000001", 16) + bytes([7, 0])
    return bytearray(r)


def stamp(minute, hour, day, month, year, summer=0):
    return bytes([hour, minute, day, month, year - 2000, summer])


def block(data):
    data = bytearray(data[:43]) + bytearray(max(0, 43 - len(data)))
    return data + bytes([xor(data)])


def records_half(serial):
    blocks = []
    first = bytearray(43)
    first[2:5] = serial.to_bytes(3, "little")
    first[5:11] = stamp(0, 8, 10, 1, 2024)
    first[11:13] = (15).to_bytes(2, "little")
    for i in range(15):
        first[13 + 2 * i : 15 + 2 * i] = bytes([0, 200 + i])
    blocks.append(block(first))
    for b in range(1, 6):
        data = bytearray(43)
        data[1:7] = stamp(15 * b, 12, 10, 1, 2024)
        data[7:9] = (15).to_bytes(2, "little")
        for i in range(17):
            data[9 + 2 * i : 11 + 2 * i] = bytes([0x20 if i % 2 else 0, 10 * i])
        if b == 5:
            data[9:] = bytes([255]) * 34
        blocks.append(block(data))
    return b"".join(blocks)


def events_half(serial):
    blocks = []
    for b in range(6):
        data = bytearray(43)
        if b == 0:
            data[2:5] = serial.to_bytes(3, "little")
        for e, at in enumerate((7, 16, 25, 34)):
            entry = bytearray(9)
            entry[0] = [0x02, 0x23, 0x40, 255][(b + e) % 4]
            entry[1:3] = bytes([0, 123])
            entry[3:9] = stamp(e, 10, 3, 4, 2024, 1)
            data[at : at + 9] = entry
        blocks.append(block(data))
    return b"".join(blocks)


def file_end(inp, first, last, serial, written):
    return inp.number(first, 0, 0xFFFF).number(last, 0, 0xFFFF).number(
        serial, 0, 0xFFFFFF).number(written, 0, 0xFFFF)


def fields_seeds():
    def seed(offset, width, number, data):
        inp = Input().number(offset, -8, 80).number(width, -2, 40)
        inp.tail += number.to_bytes(4, "big")
        inp.tail += bytes(9)  # a double read from nine bytes
        return inp.bytes(data).data()

    yield "identity", seed(0, 8, 0x12345678, identity_reply())
    yield "stamp", seed(2, 6, 0xFFFFFFFF, b"\0\0" + stamp(59, 23, 31, 12, 2099, 1) + b"\x01")
    yield "tenths", seed(1, 3, 81910, bytes([0, 0x3F, 0xFF, 0x20, 0x01]))
    yield "single", seed(4, 12, 7, b"\0\0\0\0" + struct.pack("<f", 20.5) + b"ABC\0")


def half_page_seeds():
    for name, events, half in (("records", False, records_half), ("events", True, events_half)):
        ring = 16 if events else 204
        inp = Input().byte(0 if not events else 1).number(3, 0, 24)
        for sensor, kind in ((1, 0), (2, 2), (21, 1)):
            inp.number(sensor, 0, 25).number(kind, 0, 5)
        # A fresh file restarted from its oldest page, then the next half, then a jump.
        file_end(inp, 0, 0, 1, 400)
        inp.byte(0x3F).bytes(half(1))
        file_end(inp, 0, 1, 2, 44)
        inp.byte(0x2F).bytes(half(1)[:264])
        file_end(inp, 3, 2, 1 + ring + 2, 528)
        inp.byte(0x3F).bytes(half(ring + 1))
        yield name, inp.data()


def request_seeds():
    cases = (
        ("newer", 1, 0, "1234;5"),
        ("older", 1, 1, "42;1;17"),
        ("flag", 2, 2, "8;0"),
        ("system", 3, 0, "ΨΥΓΕΙΟ 2"),
        ("sensor", 4, 0, "Θάλαμος Α1; 3"),
        ("mains", 5, 0, "L1 ;12"),
        ("unknown", 9, 0, "x"),
    )
    for name, kind, command, attributes in cases:
        inp = Input().byte(1).number(kind, -1, 7).number(command, 0, 2).number(0, 0, 4).byte(255)
        yield name, inp.bytes(attributes.encode("utf-8")).data()


def name_seeds():
    yield "words", Input().number(0, -4, 64).bytes(bytes([255, 1, 128, 0x31, 0])).data()
    yield "letters", Input().number(2, -4, 64).bytes(b"\0\0" + bytes(range(128, 152)) + b"\0").data()
    yield "codetext", Input().number(0, -4, 64).bytes(b"FF0180310041").data()
    yield "unended", Input().number(1, -4, 64).bytes(b"A7\xff\x24\xff").data()


def settings_seeds():
    image = bytearray(4096)
    for i in range(0, 4096, 97):
        image[i] = (i * 7) & 0xFF
    yield "zero_twenty", Input().number(0, 0, 2).bytes(bytes(4096)).data()
    yield "zero_eight", Input().number(2, 0, 2).bytes(bytes(4096)).data()
    yield "pattern", Input().number(1, 0, 2).bytes(image).data()


def exchange_seeds():
    def seed(what, code, params, stream, ring=16, unit=(0, 0, 1, 400), first_now=0):
        inp = Input().number(what, 0, 2).number(code, 0, 21).number(len(params) + 1, 1, 14)
        for p in params:
            inp.byte(p)
        inp.byte(0 if ring == 204 else 1).number(20, 0, 20)
        inp.number(unit[0], 0, ring - 1).number(unit[1], 0, ring - 1)
        inp.number(unit[2], 0, 0xFFFFFF).number(unit[3], 0, 528).number(first_now, 0, ring - 1)
        return inp.bytes(stream).data()

    yield "identify", seed(0, 7, [], accepted(identity_reply()))
    yield "silent", seed(0, 2, [1, 2], b"")
    yield "late", seed(0, 5, [0x31, 0x32, 0, 255, 9], arrive(ACKS, 30) + arrive([0], 12) + arrive([0], 0))
    yield "unsupported", seed(0, 9, [1], arrive([254, 254, 254]))
    yield "programming", seed(0, 4, [], arrive([255, 253, 250]))
    yield "wrong_ack_then_good", seed(
        0, 13, [3, 4], arrive([255, 7]) + accepted(bytes(4)))
    yield "bad_check_then_good", seed(
        0, 13, [], arrive(ACKS) + arrive(bytes([1, 2, 3, 4]), 0) + accepted(bytes([1, 2, 3, 4])))
    yield "read_identity", seed(1, 0, [], accepted(identity_reply()))
    page = bytearray(events_half(1)) + bytes(1)
    yield "half_page", seed(2, 3, [], accepted(page))
    yield "half_page_bad_block", seed(
        2, 3, [], accepted(bytearray(events_half(1)[:50]) + bytes(215)) + accepted(page))


def main():
    for target, seeds in (
        ("fields", fields_seeds()),
        ("half_page", half_page_seeds()),
        ("terminal_request", request_seeds()),
        ("name_code", name_seeds()),
        ("settings", settings_seeds()),
        ("exchange", exchange_seeds()),
    ):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
