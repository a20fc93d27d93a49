"""tamrix: images, machine-readable codes, captchas, FFmpeg media, loose times and tolerant JSON.

    import tamrix
    img = tamrix.Image.open("photo.jpg")
    thumb = img.fill(320, 180)
    jpeg = thumb.encode("jpeg", quality=80)
    code = tamrix.read_code(tamrix.qr_code("https://example.com"))

Every call that decodes, encodes, transforms, reads codes or waits on FFmpeg releases the GIL,
so threads run side by side. Images share their pixel memory through the buffer protocol,
pickle without copying their pixels into the stream (protocol 5), and failures are
tamrix.Error subclasses that are also the matching builtin exceptions.
"""

from __future__ import annotations

import datetime as _datetime

from ._errors import (
    CorruptError,
    Error,
    ErrorCode,
    InvalidArgumentError,
    IoError,
    NotFoundError,
    ParseError,
    ProcessError,
    TooLargeError,
    UnsupportedError,
)
from ._tamrix import (
    CAPTCHA_ALPHABET,
    Code,
    FingerprintIndex,
    Image,
    PaletteEntry,
    Photo,
    audio_preview,
    barcode,
    captcha,
    clusters,
    default_time_zone,
    dumps,
    ensure_ffmpeg,
    extract_frame,
    image_preview,
    loads,
    max_pixels,
    open_photo,
    parse_time,
    qr_code,
    read_code,
    read_codes,
    set_default_time_zone,
    set_max_pixels,
    set_threads,
    stop_external_work,
    threads,
    thumbnail,
    video_preview,
)


def _image_from_native(width: int, height: int, data: memoryview) -> Image:
    """Rebuilds a pickled Image from its native pixels."""
    return Image.from_buffer(data, width, height, "native")


#: What parse_time gives for a text it cannot read.
ZERO_TIME = _datetime.datetime(1, 1, 1, tzinfo=_datetime.timezone.utc)

__all__ = [
    "CAPTCHA_ALPHABET",
    "Code",
    "FingerprintIndex",
    "CorruptError",
    "Error",
    "ErrorCode",
    "Image",
    "InvalidArgumentError",
    "IoError",
    "NotFoundError",
    "PaletteEntry",
    "Photo",
    "ParseError",
    "ProcessError",
    "TooLargeError",
    "UnsupportedError",
    "ZERO_TIME",
    "audio_preview",
    "barcode",
    "captcha",
    "clusters",
    "default_time_zone",
    "dumps",
    "ensure_ffmpeg",
    "extract_frame",
    "image_preview",
    "loads",
    "max_pixels",
    "open_photo",
    "parse_time",
    "qr_code",
    "read_code",
    "read_codes",
    "set_default_time_zone",
    "set_max_pixels",
    "set_threads",
    "stop_external_work",
    "threads",
    "thumbnail",
    "video_preview",
]
