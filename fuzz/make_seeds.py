"""Seeds for the fuzz targets: the fixture workbooks and their parts, and
hostile workbooks made from them by structured changes (deep nesting,
fan-out, sizes that lie, hostile names), each small enough for -max_len.

  make_seeds.py xlsx OUTDIR   seeds of read_workbook_fuzz and save_workbook_fuzz
  make_seeds.py xls OUTDIR    seeds of read_xls_fuzz
  make_seeds.py hostile OUTDIR
                              the hostile seeds only, one file each

The part lists use the forms of fuzz/fuzz_input.h: "\\x01" count "*" unit
"\\x01" repeats the unit, and "name\\x01size" claims a size for the part.
"""
import io
import os
import re
import struct
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "store"))
import make_fixtures  # noqa: E402

MAX_LEN = 65536

REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"


def repeat(count, unit):
    return b"\x01" + str(count).encode() + b"*" + unit + b"\x01"


def parts_of(path):
    with zipfile.ZipFile(path) as source:
        return {item.filename: source.read(item.filename) for item in source.infolist()}


def as_list(parts):
    """The parts as the list the fuzz targets zip themselves."""
    return b"\0\0".join(name.encode() + b"\0" + data for name, data in parts.items())


def as_zip(parts):
    """The parts as a deflated package, the repetitions expanded."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name.split("\x01")[0], expand(data))
    return out.getvalue()


def expand(data):
    return re.sub(rb"\x01(\d+)\*([^\x01]*)\x01", lambda m: m.group(2) * int(m.group(1)), data)


def with_cell(parts, cell):
    """The first sheet with `cell` as the content of its first row."""
    changed = dict(parts)
    sheet = changed["xl/worksheets/sheet1.xml"]
    changed["xl/worksheets/sheet1.xml"] = re.sub(
        rb'<row r="1">.*?</row>', lambda m: b'<row r="1">' + cell + b"</row>", sheet, count=1)
    return changed


def with_sheet_data(parts, rows):
    changed = dict(parts)
    sheet = changed["xl/worksheets/sheet1.xml"]
    changed["xl/worksheets/sheet1.xml"] = re.sub(
        rb"<sheetData>.*</sheetData>", lambda m: b"<sheetData>" + rows + b"</sheetData>", sheet,
        count=1, flags=re.S)
    return changed


def before_end(parts, name, end_tag, inner):
    changed = dict(parts)
    changed[name] = changed[name].replace(end_tag, inner + end_tag, 1)
    return changed


def with_shared_strings(parts, strings):
    changed = dict(parts)
    changed["xl/sharedStrings.xml"] = (
        b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">' + strings +
        b"</sst>")
    changed["xl/_rels/workbook.xml.rels"] = changed["xl/_rels/workbook.xml.rels"].replace(
        b"</Relationships>",
        b'<Relationship Type="' + REL.encode() + b'sharedStrings" Target="sharedStrings.xml" '
        b'Id="rId99"/></Relationships>')
    changed["[Content_Types].xml"] = changed["[Content_Types].xml"].replace(
        b"</Types>",
        b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
    return changed


def nested(count, open_tag, close_tag, inner=b""):
    return repeat(count, open_tag) + inner + repeat(count, close_tag)


def hostile(base, linked):
    """Hostile part lists made from the parts of real workbooks, by name:
    `linked` has a sheet with parts of its own (its relationship ids are
    renamed on a save)."""
    seeds = {}
    # Depth: rich-text runs in a cell, an extension list of a sheet, the
    # workbook's and the styles' kept elements.
    seeds["deep_runs"] = with_cell(
        base, b'<c r="A1" t="inlineStr"><is>' + nested(200000, b"<r>", b"</r>", b"<t>x</t>") +
        b"</is></c>")
    seeds["deep_shared_runs"] = with_cell(
        with_shared_strings(base, b"<si>" + nested(200000, b"<r>", b"</r>") + b"</si>"),
        b'<c r="A1" t="s"><v>0</v></c>')
    seeds["deep_sheet_ext"] = before_end(
        base, "xl/worksheets/sheet1.xml", b"</worksheet>",
        b'<extLst><ext uri="{x}">' + nested(200000, b"<a>", b"</a>") + b"</ext></extLst>")
    seeds["deep_linked_ext"] = before_end(
        linked, "xl/worksheets/sheet2.xml", b"</worksheet>",
        b'<extLst><ext uri="{x}">' + nested(200000, b"<a>", b"</a>") + b"</ext></extLst>")
    seeds["deep_workbook"] = before_end(base, "xl/workbook.xml", b"</workbook>",
                                        b"<extLst>" + nested(200000, b"<a>", b"</a>") + b"</extLst>")
    seeds["deep_sheets"] = dict(base)
    seeds["deep_sheets"]["xl/workbook.xml"] = re.sub(
        rb"<sheets>", b"<sheets>" + nested(200000, b"<x>", b"</x>"), base["xl/workbook.xml"])
    seeds["deep_styles"] = before_end(base, "xl/styles.xml", b"</styleSheet>",
                                      nested(200000, b"<extLst>", b"</extLst>"))
    # Fan-out: one large string in many cells, a shared formula over many
    # cells, many small parts, a large filler part.
    seeds["shared_string_fanout"] = with_sheet_data(
        with_shared_strings(base, b"<si><t>" + repeat(200000, b"\xe5\xad\x97") + b"</t></si>"),
        repeat(20000, b'<row><c t="s"><v>0</v></c></row>'))
    seeds["shared_formula_fanout"] = with_sheet_data(
        base, b'<row r="1"><c r="A1"><f t="shared" ref="A1:XFD1048576" si="0">'
        b"SUM(A2:XFD1048576)+B1</f></c>" + repeat(16000, b'<c><f t="shared" si="0"/></c>') +
        b"</row>" + repeat(20000, b'<row><c><f t="shared" si="0"/></c></row>'))
    seeds["wide_rows"] = with_sheet_data(base, repeat(200, b"<row>" + b"<c><v>1</v></c>" * 100 +
                                                      b"</row>"))
    many = dict(base)
    for i in range(1200):
        many["xl/media/p%d.bin" % i] = repeat(10000, b"ab")
    seeds["many_parts"] = many
    seeds["filler_part"] = dict(base)
    seeds["filler_part"]["docProps/filler.xml"] = repeat(8 << 20, b"x")
    # Sizes that lie: a part claiming far more than it holds.
    claimed = dict(base)
    claimed["xl/worksheets/sheet2.xml\x013700000000"] = claimed.pop("xl/worksheets/sheet2.xml") + \
        repeat(4000000, b" ")
    seeds["claimed_size"] = claimed
    # Time: column records, numbers out of every range.
    seeds["column_records"] = dict(base)
    seeds["column_records"]["xl/worksheets/sheet1.xml"] = base["xl/worksheets/sheet1.xml"].replace(
        b"<cols>", b"<cols>" + repeat(20000, b'<col min="1" max="16384" width="9"/>'), 1)
    seeds["numbers_out_of_range"] = with_cell(
        base, b'<c r="A1" s="1"><v>1e300</v></c><c r="B1" s="1"><v>-1e300</v></c>'
        b'<c r="C1" s="2"><v>2958466.99999999</v></c><c r="D1" s="2"><v>nan</v></c>'
        b'<c r="XFE1048577"><v>1</v></c><c r="A99999999999"><v>1</v></c>')
    seeds["numfmt_id"] = dict(base)
    seeds["numfmt_id"]["xl/styles.xml"] = re.sub(rb'numFmtId="\d+"', b'numFmtId="2147483647"',
                                                 base["xl/styles.xml"])
    # Names: parts outside the package's folder, one part twice, sheet
    # names the host refuses.
    names = dict(base)
    names["../../etc/x"] = b"x"
    names["..\\..\\x"] = b"x"
    names["/xl/worksheets/sheet1.xml"] = base["xl/worksheets/sheet1.xml"]
    seeds["part_names"] = names
    seeds["sheet_names"] = dict(base)
    seeds["sheet_names"]["xl/workbook.xml"] = base["xl/workbook.xml"].replace(
        b'name="Hidden"', b'name="' + b"N" * 40 + b'"').replace(b'name="Last"', b'name="a/b:c*?[]\\"')
    return seeds


def hostile_files(folder):
    make_fixtures.make(folder)
    make_fixtures.make_kept(folder)
    base = parts_of(os.path.join(folder, "interop.xlsx"))
    linked = parts_of(os.path.join(folder, "kept_parts.xlsx"))
    files = {}
    for name, parts in hostile(base, linked).items():
        files[name + ".parts"] = as_list(parts)
        zipped = as_zip(parts)
        # Deflated as a package, where that is small enough: the fuzzer then
        # mutates the zip structure around hostile content.
        if len(zipped) <= MAX_LEN:
            files[name + ".xlsx"] = zipped
    # A deflated part whose headers claim more than it inflates to.
    zipped = bytearray(as_zip(base))
    for offset in [m.start() for m in re.finditer(rb"PK\x03\x04", zipped)]:
        struct.pack_into("<I", zipped, offset + 22, 60 << 20)
    for offset in [m.start() for m in re.finditer(rb"PK\x01\x02", zipped)]:
        struct.pack_into("<I", zipped, offset + 24, 60 << 20)
    files["claimed_deflated.xlsx"] = bytes(zipped)
    for name, data in files.items():
        assert len(data) <= MAX_LEN, (name, len(data))
        with open(os.path.join(folder, name), "wb") as target:
            target.write(data)


def xlsx(folder):
    make_fixtures.seeds(folder)
    hostile_files(folder)


def xls(folder):
    import xlwt  # Debian's python3-xlwt: the older binary format

    make_fixtures.make_xls(folder)
    # One long string in many cells, many sheets, cells far out.
    book = xlwt.Workbook()
    sheet = book.add_sheet("字")
    text = "字" * 8000
    for row in range(1000):
        sheet.write(row, 0, text)
    book.save(os.path.join(folder, "string_fanout.xls"))
    book = xlwt.Workbook()
    for i in range(120):
        book.add_sheet("S%d" % i).write(65535, 255, i)
    book.save(os.path.join(folder, "many_sheets.xls"))
    for name in os.listdir(folder):
        assert os.path.getsize(os.path.join(folder, name)) <= MAX_LEN, name


if __name__ == "__main__":
    os.makedirs(sys.argv[2], exist_ok=True)
    {"xlsx": xlsx, "xls": xls, "hostile": hostile_files}[sys.argv[1]](sys.argv[2])
