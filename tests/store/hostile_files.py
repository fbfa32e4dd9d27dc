"""Small workbook files that once cost the reader time out of all proportion
to their size, or carried numbers and names it must not take on trust.

    hostile_files.py KIND PATH [COUNT]

writes one file of the kind at PATH; COUNT scales the kinds that repeat
something (records, sheets). Kinds:

    columns      a sheet of COUNT column records, each over every column
    sheets       a workbook of COUNT empty sheets
    xls-sheets   an .xls workbook of COUNT empty sheets
    xls-claims   an .xls workbook of COUNT empty sheets, each claiming every
                 cell of a sheet (65,536 rows of 256 columns); a small one
                 keeps its stream in the compound file's short sectors
    formulas     a row of COUNT formulas, then COUNT cells at its last column
"""

import struct
import sys
import zipfile

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
WORKSHEET = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"
WORKBOOK = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"


def package(path, sheets):
    """sheets: (name, worksheet body) pairs, written as an Excel package."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        overrides = "".join(
            f'<Override PartName="/xl/worksheets/sheet{i + 1}.xml" ContentType="{WORKSHEET}"/>'
            for i in range(len(sheets))
        )
        z.writestr(
            "[Content_Types].xml",
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" '
            'ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            f'<Override PartName="/xl/workbook.xml" ContentType="{WORKBOOK}"/>'
            f"{overrides}</Types>",
        )
        z.writestr(
            "_rels/.rels",
            f'<Relationships xmlns="{PACKAGE_RELS}"><Relationship Id="rId1" '
            f'Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        )
        entries = "".join(
            f'<sheet name="{name}" sheetId="{i + 1}" r:id="rId{i + 1}"/>'
            for i, (name, _) in enumerate(sheets)
        )
        z.writestr(
            "xl/workbook.xml",
            f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>{entries}</sheets></workbook>',
        )
        rels = "".join(
            f'<Relationship Id="rId{i + 1}" Type="{REL_NS}/worksheet" '
            f'Target="worksheets/sheet{i + 1}.xml"/>'
            for i in range(len(sheets))
        )
        z.writestr(
            "xl/_rels/workbook.xml.rels",
            f'<Relationships xmlns="{PACKAGE_RELS}">{rels}</Relationships>',
        )
        for i, (_, body) in enumerate(sheets):
            z.writestr(
                f"xl/worksheets/sheet{i + 1}.xml", f'<worksheet xmlns="{MAIN_NS}">{body}</worksheet>'
            )


def columns(path, count):
    # Each record widens every column; the last one read is what the columns
    # end up with, and a record further on that says nothing changes nothing.
    records = "".join(
        f'<col min="1" max="16384" width="{1 + i % 200}" customWidth="1"/>' for i in range(count)
    )
    package(path, [("Columns", f"<cols>{records}<col min=\"1\" max=\"16384\"/></cols><sheetData/>")])


def sheets(path, count):
    # One cell on the first sheet, for a command to change.
    cell = '<sheetData><row r="1"><c t="inlineStr"><is><t>x</t></is></c></row></sheetData>'
    package(path, [(f"S{i + 1}", cell if i == 0 else "<sheetData/>") for i in range(count)])


def formulas(path, count):
    # Formulas in columns 1..count, then the last column's cell again and
    # again: each repeat replaces one formula of the row.
    cells = "".join(f"<c><f>{i}</f></c>" for i in range(count))
    repeats = "".join(f'<c r="{column_name(count)}1"><f>{i}</f></c>' for i in range(count))
    package(path, [("Formulas", f'<sheetData><row r="1">{cells}{repeats}</row></sheetData>')])


def column_name(column):
    name = ""
    while column > 0:
        column, rest = divmod(column - 1, 26)
        name = chr(ord("A") + rest) + name
    return name


# --- The older binary format: a compound file holding a Workbook stream -----


def record(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def bof(substream):
    return record(0x0809, struct.pack("<HHHHII", 0x0600, substream, 0x0DBB, 0x07CC, 0, 0x06))


def xls_sheets(path, count, rows=0, columns=0):
    names = [f"S{i + 1}".encode("ascii") for i in range(count)]
    globals_size = len(bof(0x0005)) + len(record(0x000A))
    globals_size += sum(4 + 8 + len(name) for name in names)
    stream = [bof(0x0005)]
    offset = globals_size
    dimensions = struct.pack("<IIHHH", 0, rows, 0, columns, 0)
    sheet = bof(0x0010) + record(0x0200, dimensions) + record(0x000A)
    for name in names:
        # BOUNDSHEET: the sheet's offset, visible worksheet, a compressed name.
        stream.append(record(0x0085, struct.pack("<IBBBB", offset, 0, 0, len(name), 0) + name))
        offset += len(sheet)
    stream.append(record(0x000A))
    stream.extend(sheet for _ in names)
    workbook = b"".join(stream)
    with open(path, "wb") as out:
        out.write(compound_file(workbook))


def xls_claims(path, count):
    xls_sheets(path, count, 65536, 256)


def compound_file(stream):
    """A version 3 compound file (512-byte sectors) of one stream, Workbook.
    A stream under 4096 bytes is kept in 64-byte short sectors, inside the
    root entry's own stream, as the format has it."""
    sector = 512
    end, free, fat_mark = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    size = len(stream)
    short = size < 4096
    if short:
        pieces = -(-size // 64)
        mini_fat = list(range(1, pieces)) + [end]
        mini_fat = struct.pack(f"<{len(mini_fat)}I", *mini_fat).ljust(sector, b"\xff")
        stream = (stream + b"\0" * (-size % 64)).ljust(-(-pieces * 64 // sector) * sector, b"\0")
        stream = mini_fat + stream
    else:
        stream = stream + b"\0" * (-size % sector)
    stream_sectors = len(stream) // sector
    directory_sectors = 1
    fat_sectors = 1
    while (stream_sectors + directory_sectors + fat_sectors) > fat_sectors * (sector // 4):
        fat_sectors += 1
    if fat_sectors > 109:
        raise SystemExit("stream too large for a header-only DIFAT")
    fat = [fat_mark] * fat_sectors
    first_directory = fat_sectors
    fat.append(end)
    first_stream = len(fat)
    if short:
        # The short sectors' table, then the root's stream that holds them.
        fat.append(end)
        fat.extend(range(first_stream + 2, first_stream + stream_sectors))
    else:
        fat.extend(range(first_stream + 1, first_stream + stream_sectors))
    fat.append(end)
    fat.extend([free] * (fat_sectors * (sector // 4) - len(fat)))

    header = b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
    header += struct.pack("<HHHHH", 0x003E, 0x0003, 0xFFFE, 9, 6) + b"\0" * 6
    mini_start, mini_count = (first_stream, 1) if short else (end, 0)
    header += struct.pack(
        "<IIIIIIII", 0, fat_sectors, first_directory, 0, 4096, mini_start, mini_count, end
    )
    header += struct.pack("<I", 0)
    difat = list(range(fat_sectors)) + [free] * (109 - fat_sectors)
    header += struct.pack("<109I", *difat)

    def entry(name, kind, start, size, child=free):
        encoded = (name + "\0").encode("utf-16-le")
        return (
            encoded.ljust(64, b"\0")
            + struct.pack("<HBB", len(encoded), kind, 1)
            + struct.pack("<III", free, free, child)
            + b"\0" * 16
            + struct.pack("<I", 0)
            + b"\0" * 16
            + struct.pack("<III", start, size, 0)
        )

    if short:
        root = entry("Root Entry", 5, first_stream + 1, (stream_sectors - 1) * sector, child=1)
        workbook = entry("Workbook", 2, 0, size)
    else:
        root = entry("Root Entry", 5, end, 0, child=1)
        workbook = entry("Workbook", 2, first_stream, size)
    directory = root + workbook
    directory = directory.ljust(sector, b"\0")
    return header + struct.pack(f"<{len(fat)}I", *fat) + directory + stream


def main():
    kind, path = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    makers = {
        "columns": columns,
        "sheets": sheets,
        "xls-sheets": xls_sheets,
        "xls-claims": xls_claims,
        "formulas": formulas,
    }
    makers[kind](path, count)


if __name__ == "__main__":
    main()
