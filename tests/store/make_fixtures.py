"""Fixtures for the .xlsx store's interop tests, written and read by openpyxl.

  make_fixtures.py make OUTDIR   writes the fixture workbooks into OUTDIR
  make_fixtures.py kept OUTDIR   writes the workbooks that hold what a save
                                 must keep although the model barely knows
                                 it: kept_parts.xlsx and kept_parts.xlsm
  make_fixtures.py seeds OUTDIR  the fixtures of make and kept, and their
                                 parts as the list the fuzz target zips
                                 itself ("name\0content" records separated
                                 by "\0\0"), as seeds
  make_fixtures.py check FILE    checks the package's structure: every part
                                 has a content type, every content type and
                                 relationship names a part that is there
  make_fixtures.py dump FILE     prints what openpyxl reads from FILE, one
                                 line per fact, tab-separated
"""
import datetime
import os
import sys
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side


def make(folder):
    book = openpyxl.Workbook()
    data = book.active
    data.title = "数据"
    data["A1"] = "名称"
    data["B1"] = 12.5
    data["C1"] = True
    data["D1"] = "=B1*2"
    data["E1"] = "  two spaces  "
    data["A2"] = "张三"
    data["B2"] = -3
    data["C2"] = datetime.datetime(2024, 2, 29, 12, 0)
    data["C2"].number_format = "yyyy-mm-dd hh:mm"
    data["D2"] = datetime.date(1900, 3, 1)
    data["D2"].number_format = "mm-dd-yy"
    data["E2"] = 0.25
    data["E2"].number_format = "0.00%"
    data["A3"] = "#N/A"
    data["A3"].data_type = "e"
    data["B3"] = 1234567.891
    data["B3"].number_format = "#,##0.00"
    data["B3"].border = Border(left=Side(style="thin"), bottom=Side(style="medium", color="FFFF0000"))
    data["B3"].font = Font(name="Arial", size=14, bold=True, italic=True, color="FF0000FF")
    data["B3"].fill = PatternFill("solid", fgColor="FFFFFF00")
    data["B3"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True)
    data["C3"] = 45
    data["C3"].number_format = '[h]:mm:ss'
    data["D3"] = 7
    data["D3"].number_format = '"d"0'  # quoted text only: not a date
    data["A5"] = "merged"
    data.merge_cells("A5:C6")
    data.row_dimensions[2].height = 30
    data.row_dimensions[4].hidden = True
    data.column_dimensions["A"].width = 20
    data.column_dimensions["C"].width = 8.5
    other = book.create_sheet("Hidden")
    other["A1"] = 1
    other.sheet_state = "hidden"
    secret = book.create_sheet("Secret")
    secret["A1"] = 2
    secret.sheet_state = "veryHidden"
    last = book.create_sheet("Last")
    last["B2"] = "x"
    book.active = 3
    book.create_named_range("Total", data, "$B$1:$B$3")
    book.save(folder + "/interop.xlsx")
    make_xls(folder)


def make_xls(folder):
    import xlwt  # Debian's python3-xlwt: the older binary format

    book = xlwt.Workbook()
    sheet = book.add_sheet("旧表")
    sheet.write(0, 0, "名称")
    sheet.write(0, 1, 3.25)
    sheet.write(1, 0, "张三")
    sheet.write(1, 1, -7)
    day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    sheet.write(2, 0, datetime.date(2024, 2, 29), day)
    book.add_sheet("Empty")
    second = book.add_sheet("Third")
    second.write(3, 2, "far")
    book.save(folder + "/legacy.xls")


MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL_TYPE = REL_NS + "/"
PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"
SHEET_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"


def tiny_png():
    import struct
    import zlib

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    pixels = zlib.compress(b"\0\xff\x00\x00\0\x00\xff\x00")  # two rows of one red, one green pixel
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 2, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def rels(items):
    body = "".join('<Relationship Id="%s" Type="%s" Target="%s"%s/>' % (
        i, t, target, ' TargetMode="External"' if external else "")
        for i, t, target, external in items)
    return '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s">%s</Relationships>' % (
        PACKAGE_RELS, body)


def worksheet(body, code_name):
    return ('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s" xmlns:r="%s">'
            '<sheetPr codeName="%s"/>%s</worksheet>') % (MAIN_NS, REL_NS, code_name, body)


RED_BOLD = '<rPr><b/><sz val="11"/><color rgb="FFFF0000"/><rFont val="宋体"/></rPr>'
ITALIC_BLUE = '<rPr><i/><sz val="11"/><color rgb="FF0000FF"/><rFont val="宋体"/></rPr>'


def make_kept(folder):
    """Hidden, styled and outlined columns, rich text in shared and inline
    strings, an array formula (of constants, so that moving it changes no
    result), measured row heights, hyperlinks, a picture, a comment, page
    setup with printer settings and a print area, code names; the .xlsm with
    a macro project as well."""
    for macro in (False, True):
        parts = {}
        overrides = {
            "xl/workbook.xml": "application/vnd.ms-excel.sheet.macroEnabled.main+xml" if macro else
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
            "xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
            "xl/sharedStrings.xml":
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
            "xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
            "xl/comments1.xml":
                "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
            "xl/printerSettings/printerSettings1.bin":
                "application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings",
        }
        for n in (1, 2, 3):
            overrides["xl/worksheets/sheet%d.xml" % n] = SHEET_TYPE
        defaults = {"rels": "application/vnd.openxmlformats-package.relationships+xml",
                    "xml": "application/xml", "png": "image/png",
                    "vml": "application/vnd.openxmlformats-officedocument.vmlDrawing"}
        if macro:
            defaults["bin"] = "application/vnd.ms-office.vbaProject"
        parts["[Content_Types].xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
            "".join('<Default Extension="%s" ContentType="%s"/>' % item for item in defaults.items()) +
            "".join('<Override PartName="/%s" ContentType="%s"/>' % item for item in overrides.items()) +
            "</Types>")
        parts["_rels/.rels"] = rels([("rId1", REL_TYPE + "officeDocument", "xl/workbook.xml", False)])
        book_rels = [("rId%d" % n, REL_TYPE + "worksheet", "worksheets/sheet%d.xml" % n, False)
                     for n in (1, 2, 3)]
        book_rels += [("rId4", REL_TYPE + "styles", "styles.xml", False),
                      ("rId5", REL_TYPE + "sharedStrings", "sharedStrings.xml", False)]
        if macro:
            book_rels.append(("rId6", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                              "vbaProject.bin", False))
            parts["xl/vbaProject.bin"] = b"\xd0\xcf\x11\xe0 a macro project stands here"
        parts["xl/_rels/workbook.xml.rels"] = rels(book_rels)
        parts["xl/workbook.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s">'
            '<workbookPr%s/><bookViews><workbookView activeTab="0"/></bookViews><sheets>'
            '<sheet name="数据" sheetId="1" r:id="rId1"/><sheet name="链接" sheetId="2" r:id="rId2"/>'
            '<sheet name="其他" sheetId="3" r:id="rId3"/></sheets><definedNames>'
            '<definedName name="_xlnm.Print_Area" localSheetId="1">\'链接\'!$A$1:$C$9</definedName>'
            '</definedNames></workbook>') % (
            MAIN_NS, REL_NS, ' codeName="ThisWorkbook"' if macro else "")
        parts["xl/styles.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">'
            '<numFmts count="1"><numFmt numFmtId="164" formatCode="0.000"/></numFmts>'
            '<fonts count="2"><font><sz val="11"/><name val="宋体"/></font>'
            '<font><b/><sz val="11"/><color rgb="FFFF0000"/><name val="宋体"/></font></fonts>'
            '<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>'
            '<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/><bgColor indexed="64"/></patternFill></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
            '<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>'
            '<xf numFmtId="0" fontId="0" fillId="2" borderId="0" xfId="0" applyFill="1"/></cellXfs>'
            '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
            '</styleSheet>') % MAIN_NS
        strings = ["<t>名称</t>", "<t>数量</t>",
                   '<r>%s<t>红色</t></r><r><t xml:space="preserve"> 普通</t></r>' % RED_BOLD,
                   '<r><t>前</t></r><r>%s<t>斜体</t></r>' % ITALIC_BLUE,
                   "<t>未动</t>", '<r>%s<t>别表</t></r><r><t>的字</t></r>' % RED_BOLD]
        parts["xl/sharedStrings.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
                MAIN_NS, len(strings), len(strings), "".join("<si>%s</si>" % s for s in strings)))
        # 数据: the sheet a command edits.
        parts["xl/worksheets/sheet1.xml"] = worksheet(
            '<dimension ref="A1:F5"/><sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="13.5" outlineLevelRow="1" outlineLevelCol="1"/>'
            '<cols><col min="1" max="1" width="12.5" customWidth="1"/>'
            '<col min="2" max="2" width="9" hidden="1" customWidth="1"/>'
            '<col min="3" max="3" width="10" style="2" customWidth="1"/>'
            '<col min="4" max="5" width="8" hidden="1" outlineLevel="1"/>'
            '<col min="6" max="6" width="8" collapsed="1" bestFit="1"/></cols>'
            '<sheetData>'
            '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" s="2"><v>1</v></c></row>'
            '<row r="2" ht="24.75"><c r="A2" t="s"><v>2</v></c><c r="B2" t="s"><v>3</v></c>'
            '<c r="C2" t="inlineStr"><is><r><t>行内</t></r><r>%s<t>粗体</t></r></is></c></row>'
            '<row r="3" outlineLevel="1"><c r="A3"><v>2</v></c><c r="D3"><f t="array" ref="D3:D4">{1;2}*2</f><v>2</v></c></row>'
            '<row r="4" outlineLevel="1" hidden="1"><c r="A4" s="1"><v>3</v></c><c r="D4"><v>4</v></c></row>'
            '<row r="5" ht="30" customHeight="1" collapsed="1"><c r="A5" t="s"><v>2</v></c></row>'
            '</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>' % RED_BOLD,
            "Sheet1")
        # 链接: the sheet that is copied: hyperlinks, page setup, a picture.
        parts["xl/worksheets/sheet2.xml"] = worksheet(
            '<dimension ref="A1:A2"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="13.5"/>'
            '<sheetData><row r="1"><c r="A1" t="s"><v>4</v></c></row><row r="2"><c r="A2" t="s"><v>0</v></c></row></sheetData>'
            '<hyperlinks><hyperlink ref="A1" r:id="rId1"/><hyperlink ref="A2" location="\'其他\'!A1" display="其他"/></hyperlinks>'
            '<pageMargins left="0.5" right="0.5" top="1" bottom="1" header="0.5" footer="0.5"/>'
            '<pageSetup paperSize="9" scale="85" orientation="landscape" r:id="rId2"/>'
            '<headerFooter><oddHeader>&amp;C第 &amp;P 页</oddHeader></headerFooter>'
            '<drawing r:id="rId3"/><legacyDrawing r:id="rId4"/>', "Sheet2")
        parts["xl/worksheets/_rels/sheet2.xml.rels"] = rels([
            ("rId1", REL_TYPE + "hyperlink", "http://www.example.com/%E8%AF%B4%E6%98%8E", True),
            ("rId2", REL_TYPE + "printerSettings", "../printerSettings/printerSettings1.bin", False),
            ("rId3", REL_TYPE + "drawing", "../drawings/drawing1.xml", False),
            ("rId4", REL_TYPE + "vmlDrawing", "../drawings/vmlDrawing1.vml", False),
            ("rId5", REL_TYPE + "comments", "../comments1.xml", False)])
        parts["xl/comments1.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?><comments xmlns="%s"><authors><author>审核人</author></authors>'
            '<commentList><comment ref="A2" authorId="0"><text><r><t>请核对</t></r></text></comment>'
            '</commentList></comments>') % MAIN_NS
        parts["xl/drawings/vmlDrawing1.vml"] = (
            '<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
            'xmlns:x="urn:schemas-microsoft-com:office:excel">'
            '<v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" path="m,l,21600r21600,l21600,xe">'
            '<v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>'
            '<v:shape id="_x0000_s1025" type="#_x0000_t202" style="position:absolute;visibility:hidden" '
            'fillcolor="#ffffe1"><v:textbox/><x:ClientData ObjectType="Note"><x:MoveWithCells/>'
            '<x:Anchor>1, 15, 0, 2, 3, 15, 4, 16</x:Anchor><x:AutoFill>False</x:AutoFill>'
            '<x:Row>1</x:Row><x:Column>0</x:Column></x:ClientData></v:shape></xml>')
        parts["xl/printerSettings/printerSettings1.bin"] = bytes(range(64))
        parts["xl/drawings/drawing1.xml"] = (
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
            'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s">'
            '<xdr:oneCellAnchor><xdr:from><xdr:col>2</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from>'
            '<xdr:ext cx="952500" cy="1905000"/><xdr:pic><xdr:nvPicPr><xdr:cNvPr id="2" name="图片 1"/><xdr:cNvPicPr/></xdr:nvPicPr>'
            '<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
            '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="1905000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
            '</xdr:pic><xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>') % REL_NS
        parts["xl/drawings/_rels/drawing1.xml.rels"] = rels([
            ("rId1", REL_TYPE + "image", "../media/image1.png", False)])
        parts["xl/media/image1.png"] = tiny_png()
        # 其他: untouched.
        parts["xl/worksheets/sheet3.xml"] = worksheet(
            '<dimension ref="A1:B2"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="13.5"/>'
            '<cols><col min="2" max="2" width="15" hidden="1" style="1" customWidth="1"/></cols>'
            '<sheetData><row r="1" ht="18"><c r="A1" t="s"><v>5</v></c><c r="B1" s="1"><v>7</v></c></row>'
            '<row r="2"><c r="A2" t="inlineStr"><is><r>%s<t>只在</t></r><r><t>行内</t></r></is></c></row></sheetData>' % ITALIC_BLUE,
            "Sheet3")
        name = "kept_parts.xlsm" if macro else "kept_parts.xlsx"
        with zipfile.ZipFile(os.path.join(folder, name), "w", zipfile.ZIP_DEFLATED) as package:
            for part, data in parts.items():
                package.writestr(part, data)


def dump(path):
    book = openpyxl.load_workbook(path)
    print("active\t%d" % book.index(book.active))
    for sheet in book.worksheets:
        print("sheet\t%s\t%s" % (sheet.title, sheet.sheet_state))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None and not cell.has_style:
                    continue
                value = cell.value
                if isinstance(value, bool):
                    text = "TRUE" if value else "FALSE"
                elif isinstance(value, (datetime.datetime, datetime.date)):
                    text = value.isoformat()
                elif isinstance(value, float) and value.is_integer():
                    text = repr(int(value))
                elif value is None:
                    text = ""
                else:
                    text = str(value)
                b = cell.border
                edges = ",".join(str(getattr(b, e).style if getattr(b, e) else None) for e in ("left", "right", "top", "bottom"))
                print("cell\t%s!%s\t%s\t%s\t%s\t%s\t%s" % (
                    sheet.title, cell.coordinate, cell.data_type, text, cell.number_format,
                    edges, "bold" if cell.font.b else ""))
        for index, dim in sorted(sheet.row_dimensions.items()):
            if dim.height is not None:
                print("height\t%s\t%d\t%g" % (sheet.title, index, dim.height))
            if dim.hidden:
                print("hidden\t%s\t%d" % (sheet.title, index))
        for letter, dim in sorted(sheet.column_dimensions.items()):
            if dim.width and dim.customWidth:
                for column in range(dim.min or 1, (dim.max or dim.min or 1) + 1):
                    print("width\t%s\t%s\t%g" % (sheet.title, get_column_letter(column), dim.width))
        for merged in sorted(str(r) for r in sheet.merged_cells.ranges):
            print("merge\t%s\t%s" % (sheet.title, merged))


def check(path):
    import posixpath
    import xml.etree.ElementTree as ET

    types_ns = "{http://schemas.openxmlformats.org/package/2006/content-types}"
    rels_ns = "{http://schemas.openxmlformats.org/package/2006/relationships}"
    problems = []
    with zipfile.ZipFile(path) as package:
        names = set(package.namelist())
        types = ET.fromstring(package.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower(): d.get("ContentType")
                    for d in types.iter(types_ns + "Default")}
        overrides = {o.get("PartName").lstrip("/"): o.get("ContentType")
                     for o in types.iter(types_ns + "Override")}
        for name in overrides:
            if name not in names:
                problems.append("content type for a missing part: " + name)
        for name in names:
            if name == "[Content_Types].xml":
                continue
            kind = overrides.get(name) or defaults.get(name.rsplit(".", 1)[-1].lower())
            if kind is None:
                problems.append("no content type: " + name)
            if name.startswith("xl/worksheets/") and not name.endswith(".rels") and \
                    not (kind or "").endswith("worksheet+xml"):
                problems.append("not typed as a worksheet: " + name)
            if not name.endswith(".rels"):
                continue
            folder, base = posixpath.split(name)
            source_folder = posixpath.dirname(folder)
            ids = set()
            for rel in ET.fromstring(package.read(name)).iter(rels_ns + "Relationship"):
                if rel.get("Id") in ids:
                    problems.append("relationship id twice in %s: %s" % (name, rel.get("Id")))
                ids.add(rel.get("Id"))
                if rel.get("TargetMode") == "External":
                    continue
                target = rel.get("Target")
                part = target.lstrip("/") if target.startswith("/") else \
                    posixpath.normpath(posixpath.join(source_folder, target))
                if part not in names:
                    problems.append("relationship in %s to a missing part: %s" % (name, part))
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


def seeds(folder):
    make(folder)
    make_kept(folder)
    for name in os.listdir(folder):
        if not name.endswith((".xlsx", ".xlsm")):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as source:
            records = [item.filename.encode() + b"\0" + source.read(item.filename)
                       for item in source.infolist()]
        with open(os.path.join(folder, name + ".parts"), "wb") as target:
            target.write(b"\0\0".join(records))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "kept":
        make_kept(sys.argv[2])
    elif sys.argv[1] == "seeds":
        seeds(sys.argv[2])
    elif sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        dump(sys.argv[2])
