"""The dtypes against the C layouts: the headers' own size and offset checks, the members' declared types,
every byte of every record covered once, every record of the headers present."""
import os
import re

import numpy as np
import pytest

from conftest import SOURCE_DIR
from tarnek import records

HEADERS = [os.path.join(SOURCE_DIR, "include", "tarnek", name) for name in ("tarnek_records.h", "tarnek_working.h")]


def header_text():
    return "".join(open(path, encoding="utf-8").read() for path in HEADERS)


def struct_bodies():
    return dict(re.findall(r"typedef struct (\w+) \{(.*?)\} \1;", header_text(), re.S))


def checked_sizes():
    return {name: int(size) for name, size in re.findall(r"TARNEK_CHECK_SIZE\((\w+), (\d+)\);", header_text())}


def checked_offsets():
    return [(name, field, int(offset)) for name, field, offset in
            re.findall(r"TARNEK_CHECK_OFFSET\((\w+), (\w+), (\d+)\);", header_text())]


def c_type(dtype):
    """The C declaration's type of a field's element dtype."""
    if dtype.fields is not None:
        return next(name for name, d in records.DTYPES.items() if d == dtype)
    return f"{'u' if dtype.kind == 'u' else ''}int{dtype.itemsize * 8}_t"


def extent(text):
    """An array extent of a declaration: a number or one of the headers' constants."""
    return int(text) if text.isdigit() else records.CONSTANTS[text[len("TARNEK_"):]]


def test_every_record_of_the_headers_has_a_dtype():
    assert sorted(records.DTYPES) == sorted(struct_bodies())
    assert len(records.DTYPES) == 21


@pytest.mark.parametrize("name,size", sorted(checked_sizes().items()))
def test_size_is_the_headers_checked_size(name, size):
    assert records.DTYPES[name].itemsize == size


@pytest.mark.parametrize("name,field,offset", checked_offsets())
def test_offset_is_the_headers_checked_offset(name, field, offset):
    assert records.DTYPES[name].fields[field][1] == offset


@pytest.mark.parametrize("name", sorted(struct_bodies()))
def test_fields_have_the_declared_type_and_extent(name):
    body = struct_bodies()[name]
    for field, (dtype, _offset) in records.DTYPES[name].fields.items():
        base, shape = (dtype.subdtype if dtype.subdtype else (dtype, ()))
        declared = re.search(rf"^\s*(\w+) {field}((?:\[\w+\])*);", body, re.M)
        assert declared is not None, f"{name}.{field} is not declared"
        assert declared.group(1) == c_type(base), f"{name}.{field}"
        extents = tuple(map(extent, re.findall(r"\[(\w+)\]", declared.group(2))))
        assert shape == extents, f"{name}.{field}"


@pytest.mark.parametrize("name", sorted(records.DTYPES))
def test_fields_cover_every_byte_once_in_declaration_order(name):
    dtype = records.DTYPES[name]
    end = 0
    for field in dtype.names:
        field_dtype, offset = dtype.fields[field]
        assert offset == end, f"{name}.{field} starts at {offset}, the field before it ends at {end}"
        end = offset + field_dtype.itemsize
    assert end == dtype.itemsize
    assert list(dtype.names) == re.findall(r"^\s*\w+ (\w+)(?:\[\w+\])*;", struct_bodies()[name], re.M)


def test_integers_are_little_endian_as_on_the_wire():
    hist = records.zeros("histogram_bin_data")
    hist["oscillator_frequency"] = 0x1234
    hist["bin_data"][0] = -2
    raw = hist.tobytes()
    assert raw[134:136] == b"\x34\x12"
    assert raw[24:28] == b"\xfe\xff\xff\xff"


def test_nested_records_are_nested_dtypes():
    results = records.range_results
    assert results.fields["entries"][0].subdtype == (records.range_data, (4,))
    assert results.fields["xtalk_monitor"][0] == records.range_data
    assert records.xtalk_argument.fields["histogram"] == (records.histogram_bin_data, 72)


def test_names_units_and_constants():
    assert records.dtype("TARNEK_dmax_config") is records.dmax_config is records.dtype("dmax_config")
    assert records.units("histogram_bin_data")["spad_count"] == "SPADs, 8 fractional bits (256 = 1 SPAD)"
    assert "histogram" in records.purpose("histogram_bin_data")
    assert (records.HIST_BINS, records.MAX_ENTRIES, records.RANGE_STATUS_VALID) == (24, 4, 19)
    assert (records.STATUS_UNKNOWN_GENERATION, records.STATUS_ZERO_DIVISOR) == (-4, -15)
    with pytest.raises(KeyError, match="no record 'histogram'"):
        records.dtype("histogram")


def test_records_from_bytes_and_files(tmp_path):
    config = records.zeros("post_process_config", 3)
    config["algo_generation"] = [2, 3, 4]
    path = tmp_path / "config.bin"
    path.write_bytes(config.tobytes())
    assert np.array_equal(records.fromfile("post_process_config", path), config)
    with pytest.raises(ValueError, match="no whole number of 64-byte post_process_config records"):
        records.from_bytes("post_process_config", config.tobytes()[:-1])
