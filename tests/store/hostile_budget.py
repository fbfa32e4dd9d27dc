"""Writes workbooks built to exhaust the reader's memory, each small on disk.

    hostile_budget.py FOLDER [SCALE]
    hostile_budget.py --check TALLYWEAVE

SCALE (default 1) multiplies how far each file expands; at 1 every file asks
for gigabytes while it reads. One plain workbook, plain.xlsx, is written
beside them: the budget that refuses the others must let it through.
"""

import io
import os
import random
import struct
import sys
import zipfile

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Default Extension="bin" ContentType="application/octet-stream"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    '</Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
    '</Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    ' xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>')
BOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
    '</Relationships>')
SHEET_HEAD = ('<?xml version="1.0" encoding="UTF-8"?>'
              '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<sheetData>')
SHEET_TAIL = '</sheetData></worksheet>'


def sst(strings):
    items = ''.join('<si><t>%s</t></si>' % s for s in strings)
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
            ' count="%d" uniqueCount="%d">%s</sst>' % (len(strings), len(strings), items))


def book(path, sheet_rows, strings=('甲',), extra=()):
    """A workbook of one sheet whose rows are `sheet_rows` (XML text), plus
    `extra` parts as (name, bytes, compression)."""
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', CONTENT_TYPES)
        z.writestr('_rels/.rels', ROOT_RELS)
        z.writestr('xl/workbook.xml', WORKBOOK)
        z.writestr('xl/_rels/workbook.xml.rels', BOOK_RELS)
        z.writestr('xl/sharedStrings.xml', sst(strings))
        z.writestr('xl/worksheets/sheet1.xml', SHEET_HEAD + sheet_rows + SHEET_TAIL)
        for name, data, compression in extra:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=compression)


def shared_string_fanout(path, scale):
    # One long shared string in every cell of a column: read, it is held once.
    cells = 80000 * scale
    rows = ''.join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (r, r)
                   for r in range(1, cells + 1))
    book(path, rows, strings=['长' * 33000])


def shared_formula_fanout(path, scale):
    # One long shared formula, then every cell below it only names it.
    formula = '"%s"&A1' % ('公' * 2700)
    rows = ['<row r="1"><c r="B1"><f t="shared" ref="B1:B1048576" si="0">%s</f></c></row>' % formula]
    rows += ['<row r="%d"><c r="B%d"><f t="shared" si="0"/></c></row>' % (r, r)
             for r in range(2, min(2 + 400000 * scale, 1048577))]
    book(path, ''.join(rows))


def many_small_parts(path, scale):
    # Parts each under the size a ratio is asked of, together gigabytes.
    zeros = bytes(1000 * 1000)
    extra = [('xl/media/filler%d.bin' % i, zeros, zipfile.ZIP_DEFLATED)
             for i in range(4000 * scale)]
    book(path, '<row r="1"><c r="A1"><v>1</v></c></row>', extra=extra)


def claimed_size(path, scale):
    # A part of random bytes whose directory claims far more than it holds,
    # within the ratio a part may have.
    data = random.Random(12).randbytes(4 * 1000 * 1000)
    book(path, '<row r="1"><c r="A1"><v>1</v></c></row>',
         extra=[('xl/media/image1.bin', data, zipfile.ZIP_DEFLATED)])
    claim = 900 * 4 * 1000 * 1000 * scale
    with open(path, 'r+b') as f:
        raw = bytearray(f.read())
        name = b'xl/media/image1.bin'
        # The local header and the central directory both give the size.
        for signature, size_at, name_at in ((b'PK\x03\x04', 22, 30), (b'PK\x01\x02', 24, 46)):
            at = raw.find(signature)
            while at >= 0:
                if raw[at + name_at:at + name_at + len(name)] == name:
                    struct.pack_into('<I', raw, at + size_at, min(claim, 0xFFFFFFFE))
                at = raw.find(signature, at + 4)
        f.seek(0)
        f.write(raw)


def stored_filler(path, scale):
    # A stored part of filler beside a sheet whose cells name the last column
    # of every row: each row is 16,384 cells in memory.
    filler = random.Random(7).randbytes(16 * 1000 * 1000 * scale)
    rows = ''.join('<row r="%d"><c r="XFD%d" s="0"><v>1</v></c></row>' % (r, r)
                   for r in range(1, 3900 * scale))
    book(path, rows, extra=[('xl/media/filler.bin', filler, zipfile.ZIP_STORED)])


def plain(path, scale):
    # A dense, ordinary sheet: numbers, dates and repeated texts.
    rnd = random.Random(3)
    words = ['北京市朝阳区建国路%d号' % i for i in range(500)]
    rows = []
    for r in range(1, 100000 * scale + 1):
        cells = ''.join('<c r="%s%d"><v>%s</v></c>' % (col, r, rnd.randint(0, 10 ** 6) / 100)
                        for col in 'ABCDEFG')
        cells += '<c r="H%d" t="s"><v>%d</v></c>' % (r, rnd.randrange(len(words)))
        rows.append('<row r="%d">%s</row>' % (r, cells))
    book(path, ''.join(rows), strings=words)


HOSTILE = {
    'shared_string_fanout': shared_string_fanout,
    'shared_formula_fanout': shared_formula_fanout,
    'many_small_parts': many_small_parts,
    'claimed_size': claimed_size,
    'stored_filler': stored_filler,
}


# Files read and saved within the cap: a long shared string named by every
# cell is held once, not copied into each.
READ = ['plain', 'shared_string_fanout']

# What refuses each file.
REFUSALS = {
    'shared_formula_fanout': '共享公式展开后的长度超出其内容所能说明的范围',
    'many_small_parts': '文件包整体的压缩比超过允许的',
    'claimed_size': '部件 xl/media/image1.bin：部件损坏，无法解压',
    'stored_filler': '工作表声明的大小超出其内容所能说明的范围',
}


def make(folder, scale):
    os.makedirs(folder, exist_ok=True)
    for name, write in list(HOSTILE.items()) + [('plain', plain)]:
        write(os.path.join(folder, name + '.xlsx'), scale)


def check(cli, folder):
    """Runs the command line, with its own limits, on each file in a process
    allowed 4 GB of address space (1 GB for the claimed size): each hostile
    file is refused by name with nothing written; the plain one and the
    shared-string one are read and saved."""
    import resource
    import subprocess

    make(folder, 1)
    failures = []
    for name in list(REFUSALS) + READ:
        path = os.path.join(folder, name + '.xlsx')
        out = os.path.join(folder, name + '.out.xlsx')
        # A claimed size is refused before anything near it is allocated.
        most = (1 if name == 'claimed_size' else 4) << 30
        run = subprocess.run([cli, '删除空行', path, '--yes', '-o', out], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=600,
                             preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (most, most)))
        if name in READ:
            if run.returncode != 0 or not os.path.exists(out):
                failures.append('%s: status %d, %s' % (name, run.returncode, run.stderr))
            continue
        expected = '“%s”无法作为工作簿读取：' % path
        if (run.returncode != 2 or expected not in run.stderr or REFUSALS[name] not in run.stderr
                or os.path.exists(out)):
            failures.append('%s (%d bytes): status %d, %s' %
                            (name, os.path.getsize(path), run.returncode, run.stderr.strip()))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    if sys.argv[1] == '--check':
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            sys.exit(check(sys.argv[2], folder))
    make(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)


if __name__ == '__main__':
    main()
