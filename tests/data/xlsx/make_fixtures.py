#!/usr/bin/python3
"""Writes workbooks made by other writers into the folder given as argument.

Exit status 77 when openpyxl or xlwt is missing, so the calling test can skip.
openpyxl cannot store formula results, inline strings or rich text, so a few cells of
its sheet XML are replaced afterwards by the forms Excel itself writes.
"""
import datetime
import re
import sys
import zipfile

try:
    import openpyxl
    from openpyxl.utils.datetime import CALENDAR_MAC_1904
    import xlwt
except ImportError:
    sys.exit(77)

out = sys.argv[1]


def mixed():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "데이터"
    ws.append(["모돈번호", "교배일", "산차", "비고", "확인", "시각", "비율", "기간"])
    ws.append(["YY24A062053", datetime.datetime(2024, 7, 15), 3, "첫 교배", True,
               datetime.datetime(2024, 7, 15, 13, 45, 30), 0.25, 12.5])
    ws["B2"].number_format = "mm-dd-yy"  # built-in id 14
    ws["F2"].number_format = 'yyyy"년" mm"월" dd"일" hh:mm:ss'
    ws["G2"].number_format = "0.00%"
    ws["H2"].number_format = '0.0" days"'
    # Row 3 has gaps: A3, C3 (formula), E3 (false), F3 (error), H3 (text formula)
    ws["A3"] = "AJ6834"
    ws["C3"] = "=C2*2"
    ws["E3"] = False
    ws["F3"] = "#N/A"
    ws["H3"] = '=A3&"x"'
    ws["A5"] = "INLINE"
    ws["B5"] = "RICH"
    ws.column_dimensions["A"].width = 22
    ws.column_dimensions["C"].width = 9.5
    ws.freeze_panes = "B2"
    other = wb.create_sheet("Other")
    other["A1"] = 1
    wb.active = 1
    path = out + "/openpyxl_mixed.xlsx"
    wb.save(path)

    def patch(xml):
        xml = re.sub(r'<c r="C3"([^>]*)><f>C2\*2</f><v\s*/?>(</v>)?</c>',
                     r'<c r="C3"\1><f>C2*2</f><v>6</v></c>', xml)
        xml = re.sub(r'<c r="H3"([^>]*)><f>A3&amp;"x"</f><v\s*/?>(</v>)?</c>',
                     r'<c r="H3" t="str"><f>A3&amp;"x"</f><v>AJ6834x</v></c>', xml)
        xml = re.sub(r'<c r="A5"[^>]*>.*?</c>',
                     '<c r="A5" t="inlineStr"><is><t>인라인</t></is></c>', xml)
        xml = re.sub(r'<c r="B5"[^>]*>.*?</c>',
                     '<c r="B5" t="inlineStr"><is><r><t>Ko</t></r><r><rPr><b/></rPr>'
                     '<t xml:space="preserve">rea </t></r><rPh sb="0" eb="1"><t>x</t></rPh></is></c>', xml)
        return xml

    rewrite(path, "xl/worksheets/sheet1.xml", patch)


def rewrite(path, part, fn):
    with zipfile.ZipFile(path) as z:
        items = [(i, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in items:
            if info.filename == part:
                text = data.decode("utf-8")
                patched = fn(text)
                assert patched != text, "patch did not apply"
                data = patched.encode("utf-8")
            z.writestr(info, data)


def broken_xml():
    import shutil
    path = out + "/broken_xml.xlsx"
    shutil.copy(out + "/openpyxl_mixed.xlsx", path)
    rewrite(path, "xl/worksheets/sheet1.xml", lambda x: x.replace("</sheetData>", "</sheetDat>"))


def mac_dates():
    wb = openpyxl.Workbook()
    wb.epoch = CALENDAR_MAC_1904
    ws = wb.active
    ws["A1"] = datetime.datetime(2024, 7, 15)
    ws["A1"].number_format = "yyyy-mm-dd"
    wb.save(out + "/openpyxl_1904.xlsx")


def old_xls():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("모돈")
    ws.write(0, 0, "모돈번호")
    ws.write(0, 1, "교배일")
    ws.write(0, 2, "산차")
    ws.write(1, 0, "YY24A062053")
    ws.write(1, 1, datetime.date(2024, 7, 15), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
    ws.write(1, 2, 2.5)
    wb.add_sheet("Second").write(0, 0, "x")
    wb.save(out + "/xlwt_old.xls")


mixed()
broken_xml()
mac_dates()
old_xls()
