"""Instruction counts from callgrind's output files: the total, each function's own count, calls
to a function, the inclusive count of a function, and a program's own count split into groups
of functions (what it spends them on), so that two programs can be set side by side.

Only the parts of the format that callgrind 3.19 writes with its default options are read:
name compression ("fn=(12) name", later "fn=(12)"), relative positions, and call lines
followed by the inclusive cost of the call."""

import re

# The groups the instructions fall into, first match wins; each is (label, pattern on the
# function's name, pattern on its object file). Own code of the program is told apart by the
# names it uses: the platform layer's T-classes and the form reader's helpers.
GROUPS = (
    ("loader and relocations", None, r"/ld-linux"),
    ("the form text read (lexer, parser)", r"ParseForm|::Lexer::|::Parser::|ReadError", None),
    ("the form's properties applied (rules, values)",
     r"ReadForm|::Reader::|\(anonymous namespace\)::(Apply|Int|Str|Bool|Choice|Color|Set\w+|"
     r"NonNegative|BadValue|NoProperty|Create<)|kRules|IdentToColor", None),
    ("names: built, hashed, compared ignoring case",
     r"TComponent::|IntToHex|compareStrings|ucstricmp|foldCase|QChar::toCaseFolded|"
     r"QString::compare|QtPrivate::equalStrings|qustrcasecmp|QLatin1|latin1",
     None),
    ("run-time casts", r"__dynamic_cast|__do_dyncast|__do_upcast|class_type_info", None),
    ("meta-object: fields and handlers by name",
     r"^QMeta|QMetaObject|QMetaType|QMetaProperty|QMetaMethod|QVariant|normalizedSignature|"
     r"QtPrivate::QMetaTypeInterface|::qt_metacall|::qt_metacast|::qt_static_metacall", None),
    ("palettes", r"QPalette|setPalette|[Pp]ropagatePalette|resolvePalette|naturalWidgetPalette",
     None),
    ("fonts and text layout", r"QFont|QTextEngine|QTextLayout|QFontEngine|QFontMetrics|"
     r"QFontDatabase|QStackTextEngine|harfbuzz|hb_|Fc[A-Z]|FT_", r"libfontconfig|libfreetype|"
     r"libharfbuzz|libexpat"),
    ("memory (malloc, free)", r"malloc|free|^operator new|^operator delete|_int_|realloc|"
     r"QArrayData::|tcache", None),
    ("painting and the X connection", r"QPainter|QRaster|qt_|QImage|QRegion|QBackingStore|"
     r"QXcb|xcb_|QPaintEngine|QBlitter|QPixmap|QBrush|QPen", r"libxcb|libX|libxkb|libpixman"),
    ("widgets, styles and events",
     r"QWidget|QStyle|QFusion|QCommonStyle|QApplication|QCoreApplication|QObject|QEvent|"
     r"QPushButton|QAbstractButton|QCheckBox|QComboBox|QLineEdit|QGroupBox|QAbstractItemView|"
     r"QListView|QAbstractScrollArea|QFrame|QTimer|QWindow|QGuiApplication|QAccessible|"
     r"QStandardItem|QAbstractItemModel|QItemSelectionModel|QLayout|QScroll", None),
    ("libkesto and its backends", None, r"libkesto|libmodbus|libgpiod|libcomedi"),
    ("the C library", None, r"/libc\.so|/libm\.so|libstdc\+\+"),
)


class Profile:
    """One callgrind output file."""

    def __init__(self, path):
        self.total = 0
        self.self_cost = {}  # (object file, function) -> own instructions
        self.calls = {}  # callee -> number of calls
        self.call_cost = {}  # (caller, callee) -> inclusive instructions of those calls
        self._read(path)

    def _read(self, path):
        names = {"fn": {}, "ob": {}, "cfn": {}, "cob": {}}
        fn = ob = cfn = None
        pending_call = None
        with open(path, errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line[0] == "#":
                    continue
                c = line[0]
                if c.isdigit() or c in "+-*":
                    cost = line.split()
                    ir = int(cost[1]) if len(cost) > 1 else 0
                    if pending_call:
                        callee, count = pending_call
                        key = (fn, callee)
                        self.call_cost[key] = self.call_cost.get(key, 0) + ir
                        self.calls[callee] = self.calls.get(callee, 0) + count
                        pending_call = None
                    else:
                        key = (ob, fn)
                        self.self_cost[key] = self.self_cost.get(key, 0) + ir
                    continue
                key, _, value = line.partition("=")
                if key in ("fn", "ob", "cfn", "cob", "cfi", "cfl"):
                    name = self._name(names.get("fn" if key in ("fn", "cfn") else "ob", {}),
                                      value) if key in ("fn", "cfn", "ob", "cob") else None
                    if key == "fn":
                        fn, cfn = name, None
                    elif key == "ob":
                        ob = name
                    elif key == "cfn":
                        cfn = name
                elif key == "calls":
                    pending_call = (cfn, int(value.split()[0]))
                elif line.startswith(("summary:", "totals:")):
                    self.total = int(line.split(":", 1)[1].split()[0])

    @staticmethod
    def _name(table, value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            table[m.group(1)] = m.group(2)
        return table.get(m.group(1), value)

    def inclusive(self, pattern):
        """Instructions spent in and under the functions whose names match `pattern`, counted at
        the calls into them from functions that do not match (so that recursion counts once)."""
        rx = re.compile(pattern)
        return sum(cost for (caller, callee), cost in self.call_cost.items()
                   if callee and rx.search(callee) and not (caller and rx.search(caller)))

    def calls_to(self, pattern):
        rx = re.compile(pattern)
        return sum(n for callee, n in self.calls.items() if callee and rx.search(callee))

    def groups(self):
        """{group label: own instructions of the functions in it}, with "the rest" for those in
        no group."""
        compiled = [(label, re.compile(fn) if fn else None, re.compile(ob) if ob else None)
                    for label, fn, ob in GROUPS]
        out = {label: 0 for label, _, _ in GROUPS}
        out["the rest"] = 0
        for (ob, fn), cost in self.self_cost.items():
            ob, name = ob or "", fn or ""
            for label, frx, orx in compiled:
                if (frx and frx.search(name)) or (orx and orx.search(ob)):
                    out[label] += cost
                    break
            else:
                out["the rest"] += cost
        return out
