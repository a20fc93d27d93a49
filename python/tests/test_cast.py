"""Loose time parsing and the tolerant JSON reader and fast writer, judged by the standard
library where it reads the same input."""

from __future__ import annotations

import datetime as dt
import email.utils
import json
from typing import Any, Iterator

import pytest

import tamrix

UTC = dt.timezone.utc


@pytest.fixture
def zone() -> Iterator[None]:
    before = tamrix.default_time_zone()
    tamrix.set_default_time_zone("UTC")
    yield
    try:
        tamrix.set_default_time_zone(before)
    except tamrix.NotFoundError:
        pass  # the process's local zone has no IANA name; UTC stays


# Input, the instant it names (None: what the standard library reads from it).
TIMES: list[tuple[Any, dt.datetime | None]] = [
    ("2024-03-05 14:07:09", dt.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC)),
    ("2024-03-05T14:07:09.250+08:00", None),
    ("Tue, 05 Mar 2024 06:07:09 GMT", None),
    ("20240305140709", dt.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC)),
    ("2024/03/05", dt.datetime(2024, 3, 5, tzinfo=UTC)),
    ("2024年3月5日 下午3点30分", dt.datetime(2024, 3, 5, 15, 30, tzinfo=UTC)),
    ("1709647629", dt.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC)),
    (1709647629123, dt.datetime(2024, 3, 5, 14, 7, 9, 123000, tzinfo=UTC)),
    (1709647629.5, dt.datetime(2024, 3, 5, 14, 7, 9, tzinfo=UTC)),
    (b"2024-03-05", dt.datetime(2024, 3, 5, tzinfo=UTC)),
    (2**63 + 5, tamrix.ZERO_TIME),  # nanoseconds past what the library reads
    (2**70, tamrix.ZERO_TIME),
    (-5, tamrix.ZERO_TIME),
    ("not a time", tamrix.ZERO_TIME),
    ("", tamrix.ZERO_TIME),
]


def stdlib_reading(text: str) -> dt.datetime:
    try:
        return dt.datetime.fromisoformat(text)
    except ValueError:
        return email.utils.parsedate_to_datetime(text)


@pytest.mark.parametrize("value,expected", TIMES)
def test_parse_time(value: Any, expected: dt.datetime | None, zone: None) -> None:
    got = tamrix.parse_time(value)
    assert got.tzinfo is not None
    assert got == (expected if expected is not None else stdlib_reading(value))


def test_parse_time_answers_in_the_library_wide_zone(zone: None) -> None:
    tamrix.set_default_time_zone("Asia/Shanghai")
    assert tamrix.default_time_zone() == "Asia/Shanghai"
    got = tamrix.parse_time("Tue, 05 Mar 2024 06:07:09 GMT")
    assert got.utcoffset() == dt.timedelta(hours=8) and got.hour == 14
    assert tamrix.parse_time("2024-03-05 14:07:09") == dt.datetime(2024, 3, 5, 6, 7, 9, tzinfo=UTC)
    with pytest.raises(tamrix.NotFoundError, match="unknown time zone: Nowhere/Else"):
        tamrix.set_default_time_zone("Nowhere/Else")


# Documents both readers take, to the same values.
DOCUMENTS = [
    '{"a": [1, "x", 2.5, null, true, false], "b": {"c": -7}}',
    "[]",
    '"text with \\"quotes\\", \\u00e9 and \\ud83d\\ude00"',
    "  [1e3, -0.5, 123456789012345678]  ",
    '{"z": 1, "a": 2}',
]


@pytest.mark.parametrize("doc", DOCUMENTS)
def test_loads_agrees_with_json(doc: str) -> None:
    assert tamrix.loads(doc) == json.loads(doc)
    assert tamrix.loads(doc.encode()) == json.loads(doc)


# Where we are more tolerant than the standard library: the input and what we read.
TOLERANT = [
    ('{"a": 1} trailing words', {"a": 1}),
    ("[1, 2] [3]", [1, 2]),
    ("[NaN, Infinity]", ["NaN", "Infinity"]),
    ("[18446744073709551616]", ["18446744073709551616"]),
    ("", None),
]


@pytest.mark.parametrize("doc,expected", TOLERANT)
def test_loads_tolerates(doc: str, expected: Any) -> None:
    assert tamrix.loads(doc) == expected


# Malformed input, error class, message, offset.
MALFORMED = [
    ('{"a" 1}', tamrix.ParseError, "expected ':' after key at pos 5", 5),
    ("[1 2]", tamrix.ParseError, "expected ',' or ']' at pos 3", 3),
    ('{"a": "open', tamrix.ParseError, "unterminated string", None),
    ("[" * 1001, tamrix.TooLargeError, "nesting deeper than 1000 levels at pos 1000", 1000),
]


@pytest.mark.parametrize("doc,cls,message,offset", MALFORMED)
def test_loads_errors(doc: str, cls: type, message: str, offset: int | None) -> None:
    with pytest.raises(cls) as caught:
        tamrix.loads(doc)
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == message and caught.value.offset == offset


# Values and the JSON text we write for them.
WRITTEN = [
    ({"b": [1, 2.5, None, "x"], "a": True}, '{"a":true,"b":[1,2.5,null,"x"]}'),
    ((1, 0.1, -0.0, 1e21), "[1,0.1,-0,1000000000000000000000]"),
    ({1: "int key", None: 0}, '{"1":"int key","null":0}'),
    (b"raw bytes", '"raw bytes"'),
    ("é\n\"", '"é\\n\\""'),
    (2**64 - 1, "18446744073709551615"),
    (dt.datetime(2024, 3, 5, 14, 7, 9, 42000, tzinfo=UTC), '"2024-03-05 14:07:09.042"'),
    (dt.datetime(2024, 3, 5, 22, 7, 9, tzinfo=dt.timezone(dt.timedelta(hours=8))), '"2024-03-05 14:07:09.000"'),
]


@pytest.mark.parametrize("value,text", WRITTEN)
def test_dumps(value: Any, text: str, zone: None) -> None:
    out = tamrix.dumps(value)
    assert out == text
    json.loads(out)


def test_dumps_agrees_with_json_on_plain_values() -> None:
    value = {"list": [1, -2, 3.25, "s", None, False], "nested": {"k": [{"deep": [[]]}]}, "u": "✓"}
    assert json.loads(tamrix.dumps(value)) == value


def self_referring() -> list[Any]:
    x: list[Any] = []
    x.append(x)
    return x


# Values we refuse, error class, message.
REFUSED = [
    (object(), TypeError, "Object of type object is not JSON serializable"),
    ({(1, 2): 3}, TypeError, "keys must be str"),
    (2**64, tamrix.TooLargeError, "integer beyond 64 bits"),
    (self_referring(), tamrix.TooLargeError, "value nested deeper than 1000 levels"),
]


@pytest.mark.parametrize("value,cls,message", REFUSED)
def test_dumps_refuses(value: Any, cls: type, message: str) -> None:
    with pytest.raises(cls, match=message):
        tamrix.dumps(value)
