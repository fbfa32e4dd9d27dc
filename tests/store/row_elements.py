"""The elements of a sheet anchored to its rows, for the tests of rows
inserted and deleted in a workbook read from a file and saved again.

  row_elements.py make OUTDIR   writes row_elements.xlsx into OUTDIR
  row_elements.py raw FILE      the same from the package's XML alone
  row_elements.py libreoffice FILE
                                the same of FILE as LibreOffice saves it again
  row_elements.py dump FILE     prints every such element of FILE, one line
                                each, sheet by sheet: what openpyxl reads
                                (links, conditional formats, validations,
                                filters, page breaks, panes, selections,
                                notes, tables) as openpyxl reads it, and from
                                the package's XML what it does not (the
                                validations of later versions, the boxes of
                                notes, the anchors of pictures)

The sheet 明细 holds, in rows 3 to 12 below a title and a header row (both
frozen): links in A4, A6 and D9, conditional formats on A3:A12 and C5,
validations on B3:B12 (a list in F3:F5) and B5:B6 and, as an extension, on
E3:E12 (a list in '明细'!G3:G12), a filter on A2:C12, page breaks above rows
6 and 9, the selection A8 C9:C10, notes in A5 and A9, a picture that moves
and sizes with its cells over rows 4 to 8, one that moves only from row 10,
one that does neither in rows 6 to 7, and the table 金额表 on H2:I12. The
sheet 其他 validates B1:B3 against '明细'!$A$3:$A$12 and formats A1:A3 by
'明细'!$A$9.
"""
import os
import sys
import warnings
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

from make_fixtures import MAIN_NS, REL_NS, REL_TYPE, SHEET_TYPE, rels, tiny_png, worksheet

X14_NS = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM_NS = "http://schemas.microsoft.com/office/excel/2006/main"
XDR_NS = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
VML_X = "urn:schemas-microsoft-com:office:excel"
CHART_NS = "http://schemas.openxmlformats.org/drawingml/2006/chart"


def cells():
    rows = ['<row r="1"><c r="A1" t="inlineStr"><is><t>标题</t></is></c></row>',
            '<row r="2">' + "".join(
                '<c r="%s2" t="inlineStr"><is><t>%s</t></is></c>' % item
                for item in (("A", "序号"), ("B", "选项"), ("C", "值"), ("H", "编号"), ("I", "金额")))
            + "</row>"]
    for r in range(3, 13):
        row = '<c r="A%d"><v>%d</v></c><c r="C%d"><v>%d</v></c>' % (r, r, r, r * 2)
        if r <= 5:
            row += '<c r="F%d" t="inlineStr"><is><t>%s</t></is></c>' % (r, "甲乙丙"[r - 3])
        row += '<c r="H%d"><v>%d</v></c><c r="I%d"><v>%d</v></c>' % (r, r, r, r * 10)
        rows.append('<row r="%d">%s</row>' % (r, row))
    return "<sheetData>" + "".join(rows) + "</sheetData>"


def anchor_marker(name, column, row, row_offset):
    return ("<xdr:%s><xdr:col>%d</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>%d</xdr:row>"
            "<xdr:rowOff>%d</xdr:rowOff></xdr:%s>") % (name, column, row, row_offset, name)


def picture(number):
    return ('<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="%d" name="图片 %d"/><xdr:cNvPicPr/></xdr:nvPicPr>'
            '<xdr:blipFill><a:blip r:embed="rId1"/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill>'
            '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr></xdr:pic><xdr:clientData/>') % (
                number + 1, number)


def note_shape(number, row, anchor):
    return ('<v:shape id="_x0000_s%d" type="#_x0000_t202" style="position:absolute;visibility:hidden" '
            'fillcolor="#ffffe1"><v:textbox/><x:ClientData ObjectType="Note"><x:MoveWithCells/>'
            '<x:Anchor>%s</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>%d</x:Row>'
            '<x:Column>0</x:Column></x:ClientData></v:shape>') % (1024 + number, anchor, row)


def make(folder):
    parts = {}
    overrides = {
        "xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
        "xl/worksheets/sheet1.xml": SHEET_TYPE,
        "xl/worksheets/sheet2.xml": SHEET_TYPE,
        "xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
        "xl/comments1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml",
        "xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml",
        "xl/drawings/drawing2.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
        "xl/charts/chart1.xml": "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
        "xl/pivotCache/pivotCacheDefinition1.xml":
            "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml",
    }
    defaults = {"rels": "application/vnd.openxmlformats-package.relationships+xml",
                "xml": "application/xml", "png": "image/png",
                "vml": "application/vnd.openxmlformats-officedocument.vmlDrawing"}
    parts["[Content_Types].xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        "".join('<Default Extension="%s" ContentType="%s"/>' % item for item in defaults.items()) +
        "".join('<Override PartName="/%s" ContentType="%s"/>' % item for item in overrides.items()) +
        "</Types>")
    parts["_rels/.rels"] = rels([("rId1", REL_TYPE + "officeDocument", "xl/workbook.xml", False)])
    parts["xl/_rels/workbook.xml.rels"] = rels([
        ("rId1", REL_TYPE + "worksheet", "worksheets/sheet1.xml", False),
        ("rId2", REL_TYPE + "worksheet", "worksheets/sheet2.xml", False),
        ("rId3", REL_TYPE + "styles", "styles.xml", False),
        ("rId4", REL_TYPE + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml", False)])
    parts["xl/workbook.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s">'
        '<bookViews><workbookView activeTab="0"/></bookViews><sheets>'
        '<sheet name="明细" sheetId="1" r:id="rId1"/><sheet name="其他" sheetId="2" r:id="rId2"/>'
        '</sheets><definedNames><definedName name="_xlnm._FilterDatabase" localSheetId="0" hidden="1">'
        "'明细'!$A$2:$C$12</definedName></definedNames>"
        '<pivotCaches><pivotCache cacheId="1" r:id="rId4"/></pivotCaches></workbook>') % (MAIN_NS, REL_NS)
    parts["xl/styles.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="%s">'
        '<fonts count="1"><font><sz val="11"/><name val="宋体"/></font></fonts>'
        '<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>'
        '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
        '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
        '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
        '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
        '<dxfs count="1"><dxf><font><b/></font></dxf></dxfs>'
        '</styleSheet>') % MAIN_NS
    parts["xl/worksheets/sheet1.xml"] = worksheet(
        '<dimension ref="A1:I12"/><sheetViews><sheetView tabSelected="1" workbookViewId="0">'
        '<pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/>'
        '<selection pane="bottomLeft" activeCell="A8" sqref="A8 C9:C10"/></sheetView></sheetViews>'
        '<sheetFormatPr defaultRowHeight="13.5"/>' + cells() +
        '<autoFilter ref="A2:C12"/>'
        '<conditionalFormatting sqref="A3:A12"><cfRule type="expression" dxfId="0" priority="1">'
        '<formula>A3&gt;5</formula></cfRule></conditionalFormatting>'
        '<conditionalFormatting sqref="C5"><cfRule type="cellIs" dxfId="0" priority="2" operator="greaterThan">'
        '<formula>0</formula></cfRule></conditionalFormatting>'
        '<dataValidations count="2">'
        '<dataValidation type="list" allowBlank="1" sqref="B3:B12"><formula1>$F$3:$F$5</formula1></dataValidation>'
        '<dataValidation type="whole" sqref="B5:B6"><formula1>0</formula1><formula2>9</formula2></dataValidation>'
        '</dataValidations>'
        '<hyperlinks><hyperlink ref="A4" r:id="rId1"/>'
        '<hyperlink ref="A6" location="\'其他\'!A1" display="其他"/>'
        '<hyperlink ref="D9" location="\'其他\'!A2"/></hyperlinks>'
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        '<rowBreaks count="2" manualBreakCount="2"><brk id="5" max="16383" man="1"/>'
        '<brk id="8" max="16383" man="1"/></rowBreaks>'
        '<drawing r:id="rId2"/><legacyDrawing r:id="rId3"/>'
        '<tableParts count="1"><tablePart r:id="rId5"/></tableParts>'
        '<extLst><ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14="%s">'
        '<x14:dataValidations count="1" xmlns:xm="%s"><x14:dataValidation type="list" allowBlank="1">'
        "<x14:formula1><xm:f>'明细'!$G$3:$G$12</xm:f></x14:formula1><xm:sqref>E3:E12</xm:sqref>"
        '</x14:dataValidation></x14:dataValidations></ext></extLst>' % (X14_NS, XM_NS), "Sheet1")
    parts["xl/worksheets/_rels/sheet1.xml.rels"] = rels([
        ("rId1", REL_TYPE + "hyperlink", "http://www.example.com/a", True),
        ("rId2", REL_TYPE + "drawing", "../drawings/drawing1.xml", False),
        ("rId3", REL_TYPE + "vmlDrawing", "../drawings/vmlDrawing1.vml", False),
        ("rId4", REL_TYPE + "comments", "../comments1.xml", False),
        ("rId5", REL_TYPE + "table", "../tables/table1.xml", False)])
    parts["xl/comments1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><comments xmlns="%s"><authors><author>审核人</author></authors>'
        '<commentList><comment ref="A5" authorId="0"><text><r><t>第五行</t></r></text></comment>'
        '<comment ref="A9" authorId="0"><text><r><t>第九行</t></r></text></comment>'
        '</commentList></comments>') % MAIN_NS
    parts["xl/drawings/vmlDrawing1.vml"] = (
        '<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
        'xmlns:x="%s"><v:shapetype id="_x0000_t202" coordsize="21600,21600" o:spt="202" '
        'path="m,l,21600r21600,l21600,xe"><v:path gradientshapeok="t" o:connecttype="rect"/></v:shapetype>'
        '%s%s</xml>') % (VML_X, note_shape(1, 4, "1, 15, 3, 2, 3, 15, 7, 16"),
                         note_shape(2, 8, "1, 15, 7, 2, 3, 15, 11, 16"))
    parts["xl/drawings/drawing1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="%s" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s">'
        '<xdr:twoCellAnchor>%s%s%s</xdr:twoCellAnchor>'
        '<xdr:oneCellAnchor>%s<xdr:ext cx="952500" cy="952500"/>%s</xdr:oneCellAnchor>'
        '<xdr:twoCellAnchor editAs="absolute">%s%s%s</xdr:twoCellAnchor>'
        '</xdr:wsDr>') % (
            XDR_NS, REL_NS,
            anchor_marker("from", 3, 3, 19050), anchor_marker("to", 5, 7, 9525), picture(1),
            anchor_marker("from", 6, 9, 0), picture(2),
            anchor_marker("from", 10, 5, 0), anchor_marker("to", 11, 6, 0), picture(3))
    parts["xl/drawings/_rels/drawing1.xml.rels"] = rels([
        ("rId1", REL_TYPE + "image", "../media/image1.png", False)])
    parts["xl/media/image1.png"] = tiny_png()
    parts["xl/tables/table1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><table xmlns="%s" id="1" name="金额表" '
        'displayName="金额表" ref="H2:I12"><autoFilter ref="H2:I12"/><tableColumns count="2">'
        '<tableColumn id="1" name="编号"/><tableColumn id="2" name="金额"/></tableColumns>'
        '<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" '
        'showRowStripes="1" showColumnStripes="0"/></table>') % MAIN_NS
    parts["xl/worksheets/sheet2.xml"] = worksheet(
        '<dimension ref="A1:A3"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
        '<sheetFormatPr defaultRowHeight="13.5"/><sheetData>' +
        "".join('<row r="%d"><c r="A%d"><v>%d</v></c></row>' % (r, r, r) for r in (1, 2, 3)) +
        '</sheetData><conditionalFormatting sqref="A1:A3"><cfRule type="expression" dxfId="0" priority="1">'
        "<formula>A1='明细'!$A$9</formula></cfRule></conditionalFormatting>"
        '<dataValidations count="1"><dataValidation type="list" allowBlank="1" sqref="B1:B3">'
        "<formula1>'明细'!$A$3:$A$12</formula1></dataValidation></dataValidations>"
        '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>'
        '<drawing r:id="rId1"/>', "Sheet2")
    parts["xl/worksheets/_rels/sheet2.xml.rels"] = rels([
        ("rId1", REL_TYPE + "drawing", "../drawings/drawing2.xml", False)])
    parts["xl/drawings/drawing2.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><xdr:wsDr xmlns:xdr="%s" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s">'
        '<xdr:twoCellAnchor>%s%s<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr>'
        '<xdr:cNvPr id="2" name="图表 1"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr>'
        '<xdr:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic>'
        '<a:graphicData uri="%s"><c:chart xmlns:c="%s" r:id="rId1"/></a:graphicData></a:graphic>'
        '</xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>') % (
            XDR_NS, REL_NS, anchor_marker("from", 3, 1, 0), anchor_marker("to", 9, 15, 0), CHART_NS,
            CHART_NS)
    parts["xl/drawings/_rels/drawing2.xml.rels"] = rels([
        ("rId1", REL_TYPE + "chart", "../charts/chart1.xml", False)])
    parts["xl/charts/chart1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><c:chartSpace xmlns:c="%s" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="%s">'
        '<c:chart><c:plotArea><c:layout/><c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
        "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx><c:strRef><c:f>'明细'!$C$2</c:f></c:strRef></c:tx>"
        "<c:cat><c:numRef><c:f>'明细'!$A$3:$A$12</c:f></c:numRef></c:cat>"
        "<c:val><c:numRef><c:f>'明细'!$C$3:$C$12</c:f></c:numRef></c:val></c:ser>"
        '<c:axId val="1"/><c:axId val="2"/></c:barChart>'
        '<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling><c:delete val="0"/>'
        '<c:axPos val="l"/><c:crossAx val="1"/></c:valAx></c:plotArea></c:chart></c:chartSpace>') % (
            CHART_NS, REL_NS)
    parts["xl/pivotCache/pivotCacheDefinition1.xml"] = (
        '<?xml version="1.0" encoding="UTF-8"?><pivotCacheDefinition xmlns="%s" xmlns:r="%s" '
        'saveData="0" refreshOnLoad="1" recordCount="0"><cacheSource type="worksheet">'
        '<worksheetSource ref="A2:C12" sheet="明细"/></cacheSource><cacheFields count="3">'
        '<cacheField name="序号" numFmtId="0"><sharedItems/></cacheField>'
        '<cacheField name="选项" numFmtId="0"><sharedItems/></cacheField>'
        '<cacheField name="值" numFmtId="0"><sharedItems/></cacheField></cacheFields>'
        '</pivotCacheDefinition>') % (MAIN_NS, REL_NS)
    with zipfile.ZipFile(os.path.join(folder, "row_elements.xlsx"), "w", zipfile.ZIP_DEFLATED) as package:
        for part, data in parts.items():
            package.writestr(part, data)


def read_xml(package, part):
    names = {n.lower(): n for n in package.namelist()}
    name = names.get(part.lower())
    return ET.fromstring(package.read(name)) if name else None


def linked(package, sheet_part):
    """The parts a sheet links to, by relationship type."""
    folder, base = sheet_part.rsplit("/", 1)
    root = read_xml(package, "%s/_rels/%s.rels" % (folder, base))
    out = {}
    if root is None:
        return out
    for rel in root:
        if rel.get("TargetMode") == "External":
            continue
        target = rel.get("Target")
        path = target.lstrip("/") if target.startswith("/") else os.path.normpath(
            os.path.join(folder, target)).replace(os.sep, "/")
        out.setdefault(rel.get("Type").rsplit("/", 1)[-1], []).append(path)
    return out


def raw_lines(package, sheet_part):
    """What openpyxl does not read."""
    lines = []
    root = read_xml(package, sheet_part)
    for item in root.iter("{%s}dataValidation" % X14_NS):
        formula = item.find("{%s}formula1/{%s}f" % (X14_NS, XM_NS))
        lines.append("x14 validation %s %s" % (item.find("{%s}sqref" % XM_NS).text, formula.text))
    parts = linked(package, sheet_part)
    for vml in parts.get("vmlDrawing", []):
        for data in read_xml(package, vml).iter("{%s}ClientData" % VML_X):
            lines.append("note box row %s column %s anchor %s" % (
                data.find("{%s}Row" % VML_X).text, data.find("{%s}Column" % VML_X).text,
                data.find("{%s}Anchor" % VML_X).text))
    for drawing in parts.get("drawing", []):
        for anchor in read_xml(package, drawing):
            kind = anchor.tag.split("}")[1] + (
                "/" + anchor.get("editAs") if anchor.get("editAs") else "")
            markers = []
            for name in ("from", "to"):
                marker = anchor.find("{%s}%s" % (XDR_NS, name))
                if marker is not None:
                    markers.append("%s %s,%s+%s" % (name, marker.find("{%s}col" % XDR_NS).text,
                                                    marker.find("{%s}row" % XDR_NS).text,
                                                    marker.find("{%s}rowOff" % XDR_NS).text))
            lines.append("picture %s %s" % (kind, " ".join(markers)))
    return lines


def reference(source):
    """The cells a chart's data source names, whichever kind it is."""
    for kind in ("strRef", "numRef"):
        ref = getattr(source, kind, None) if source is not None else None
        if ref is not None:
            return ref.f
    return None


def sheet_parts_of(package):
    workbook = read_xml(package, "xl/workbook.xml")
    sheet_parts = {}
    rels_root = read_xml(package, "xl/_rels/workbook.xml.rels")
    targets = {rel.get("Id"): rel.get("Target") for rel in rels_root}
    for sheet in workbook.iter("{%s}sheet" % MAIN_NS):
        target = targets[sheet.get("{%s}id" % REL_NS)]
        sheet_parts[sheet.get("name")] = target.lstrip("/") if target.startswith("/") else "xl/" + target
    return sheet_parts


def raw(path):
    """The package's XML alone, for a file openpyxl does not load: the cells
    of notes, then what raw_lines reads."""
    package = zipfile.ZipFile(path)
    for name, part in sheet_parts_of(package).items():
        print("[%s]" % name)
        for comments in linked(package, part).get("comments", []):
            for comment in read_xml(package, comments).iter("{%s}comment" % MAIN_NS):
                print("note %s" % comment.get("ref"))
        for line in raw_lines(package, part):
            print(line)


def dump(path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        book = openpyxl.load_workbook(path)
    package = zipfile.ZipFile(path)
    sheet_parts = sheet_parts_of(package)
    for sheet in book.worksheets:
        print("[%s]" % sheet.title)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.hyperlink is not None:
                    print("link %s %s" % (cell.coordinate, cell.hyperlink.target or cell.hyperlink.location))
                if cell.comment is not None:
                    print("note %s %s" % (cell.coordinate, cell.comment.text))
        for area, rules in sheet.conditional_formatting._cf_rules.items():
            for rule in rules:
                print("format %s %s" % (area.sqref, " ".join(rule.formula)))
        for validation in sheet.data_validations.dataValidation:
            print("validation %s %s %s" % (validation.sqref, validation.formula1, validation.formula2))
        if sheet.auto_filter.ref:
            print("filter %s" % sheet.auto_filter.ref)
        for brk in sheet.row_breaks.brk:
            print("break after row %d" % brk.id)
        if sheet.freeze_panes:
            print("frozen above %s" % sheet.freeze_panes)
        for selection in sheet.sheet_view.selection:
            print("selection %s %s" % (selection.activeCell, selection.sqref))
        for table in sheet.tables.values():
            print("table %s %s filter %s" % (table.name, table.ref, table.autoFilter.ref))
        for chart in sheet._charts:
            for series in chart.series:
                print("chart series %s %s %s" % (reference(series.tx), reference(series.cat),
                                                 reference(series.val)))
        for line in raw_lines(package, sheet_parts[sheet.title]):
            print(line)
    for name in sorted(package.namelist()):
        if name.lower().startswith("xl/pivotcache/pivotcachedefinition"):
            source = read_xml(package, name).find(
                "{%s}cacheSource/{%s}worksheetSource" % (MAIN_NS, MAIN_NS))
            print("pivot cache %s %s" % (source.get("sheet"), source.get("ref")))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "raw":
        raw(sys.argv[2])
    elif sys.argv[1] == "libreoffice":
        import tempfile
        from compare_books import resaved
        with tempfile.TemporaryDirectory() as work:
            dump(resaved(sys.argv[2], work, os.path.join(work, "profile")))
    else:
        dump(sys.argv[2])
