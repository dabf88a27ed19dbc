"""Where the compressed streams of a MAT-file lie: the data of each
compressed version 7 element, and each deflated chunk of a version 7.3
file. A stream's bytes cannot change without its Adler-32 failing but with
probability 2^-32, so a file whose changes all lie in streams, or in a part
cut off, and touch at least one that is still there, is damaged beyond
doubt."""
import struct
import zlib


def v7_streams(data):
    """(offset, length) of each compressed top-level element's data."""
    order = "<" if data[126:128] == b"IM" else ">"
    streams, at = [], 128
    while at + 8 <= len(data):
        kind, size = struct.unpack_from(order + "II", data, at)
        if kind == 15:
            streams.append((at + 8, size))
        at += 8 + size + ((8 - size % 8) % 8 if kind == 14 else 0)
    return streams


def v73_streams(path):
    """(offset, length) of each deflated chunk, counted from the file's start."""
    import h5py
    streams = []
    with h5py.File(path, "r") as f:
        base = f.userblock_size

        def visit(_, item):
            if not isinstance(item, h5py.Dataset) or item.compression != "gzip":
                return
            for n in range(item.id.get_num_chunks()):
                info = item.id.get_chunk_info(n)
                if info.filter_mask == 0 and info.size > 0:
                    streams.append((base + info.byte_offset, info.size))
        f.visititems(visit)
    return streams


def streams_of(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[124:126] in (b"\x00\x02", b"\x02\x00"):
        return v73_streams(path)
    return v7_streams(data)


def inflated_whole(stream):
    """What the zlib stream inflates to, or None unless it ends, its
    Adler-32 right, exactly at its last byte."""
    inflater = zlib.decompressobj()
    try:
        data = inflater.decompress(stream)
    except zlib.error:
        return None
    return data if inflater.eof and not inflater.unused_data else None


def certainly_damaged(original, copy, streams):
    """True if every byte where `copy` differs from `original` lies in a
    stream, and some stream still there was cut or no longer inflates to
    exactly what it held (a cut between elements leaves a shorter file that
    is sound as far as it goes; a change in bits that carry no data, such as
    the padding after a stream's last block, leaves its data as it was)."""
    def in_stream(at):
        return any(offset <= at < offset + length for offset, length in streams)
    if len(copy) > len(original):
        return False
    if any(original[at] != copy[at] and not in_stream(at) for at in range(len(copy))):
        return False
    for offset, length in streams:
        if offset > len(copy):
            continue
        if len(copy) < offset + length:
            return True
        before, after = original[offset:offset + length], copy[offset:offset + length]
        if before != after and inflated_whole(after) != inflated_whole(before):
            return True
    return False
