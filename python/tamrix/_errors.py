"""The errors of tamrix: tamrix.Error with the library's code, one subclass per code.

Each subclass is also the builtin exception a Python program already catches: NotFoundError is
a FileNotFoundError, IoError an OSError, ProcessError a ChildProcessError, and the errors of bad
input (InvalidArgumentError, CorruptError, UnsupportedError, TooLargeError, ParseError) are
ValueErrors. str(error) is the library's message, unchanged.
"""

from __future__ import annotations

import enum
from typing import Optional


class ErrorCode(enum.IntEnum):
    """What kind of failure an Error reports (the values of the C++ tamrix::ErrorCode)."""

    UNKNOWN = 0
    NOT_FOUND = 1
    INVALID_ARGUMENT = 2
    CORRUPT = 3
    UNSUPPORTED = 4
    TOO_LARGE = 5
    IO = 6
    PROCESS = 7
    SYNTAX = 8


class Error(Exception):
    """A failure of a tamrix operation.

    code: the ErrorCode; offset: the byte position in the input that a reading error names,
    else None.
    """

    code: ErrorCode = ErrorCode.UNKNOWN
    offset: Optional[int] = None


class NotFoundError(Error, FileNotFoundError):
    """A missing file, program, font or time zone."""

    code = ErrorCode.NOT_FOUND


class InvalidArgumentError(Error, ValueError):
    """An argument the operation refuses."""

    code = ErrorCode.INVALID_ARGUMENT


class CorruptError(Error, ValueError):
    """Undecodable or damaged data."""

    code = ErrorCode.CORRUPT


class UnsupportedError(Error, ValueError):
    """A format or format variant that is not read."""

    code = ErrorCode.UNSUPPORTED


class TooLargeError(Error, ValueError):
    """A size, pixel, length or nesting limit, or memory for it."""

    code = ErrorCode.TOO_LARGE


class IoError(Error, OSError):
    """A system call failed; errno holds its errno when the library knows it."""

    code = ErrorCode.IO


class ProcessError(Error, ChildProcessError):
    """A child program (FFmpeg, ffprobe) failed: exit status or signal."""

    code = ErrorCode.PROCESS


class ParseError(Error, ValueError):
    """Text that does not parse (JSON, a duration); offset says where, when known."""

    code = ErrorCode.SYNTAX


for _cls in (Error, NotFoundError, InvalidArgumentError, CorruptError, UnsupportedError, TooLargeError, IoError,
             ProcessError, ParseError):
    _cls.__module__ = "tamrix"
del _cls

_CLASSES = {
    ErrorCode.NOT_FOUND: NotFoundError,
    ErrorCode.INVALID_ARGUMENT: InvalidArgumentError,
    ErrorCode.CORRUPT: CorruptError,
    ErrorCode.UNSUPPORTED: UnsupportedError,
    ErrorCode.TOO_LARGE: TooLargeError,
    ErrorCode.IO: IoError,
    ErrorCode.PROCESS: ProcessError,
    ErrorCode.SYNTAX: ParseError,
}


def _make(code: int, message: str, offset: Optional[int], errno: int) -> Error:
    """The exception for a library error (called by the extension module)."""
    error_code = ErrorCode(code) if 0 <= code <= ErrorCode.SYNTAX else ErrorCode.UNKNOWN
    exc = _CLASSES.get(error_code, Error)(message)
    exc.code = error_code
    exc.offset = offset
    if errno and isinstance(exc, OSError):
        exc.errno = errno
    return exc
