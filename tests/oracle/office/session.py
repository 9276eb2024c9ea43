"""One headless LibreOffice per test session, driven over UNO on a loopback pipe.

The process starts on first use with a fresh profile (fixed en-US locale, so that built-in
date formats render the same on every machine) and stops when the interpreter exits. Every
call is bounded: a watchdog kills the office process when a call overruns, which makes the
blocked UNO call fail at once instead of hanging the suite.
"""
import atexit
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

SOFFICE = shutil.which("soffice") or shutil.which("libreoffice")

START_TIMEOUT = 60.0
CALL_TIMEOUT = 30.0

# Sets the locale of the fresh profile and switches off the first-start and recovery dialogs
# and macro execution.
_REGISTRY = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooSetupSystemLocale" oor:op="fuse"><value>en-US</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>en-US</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/AutoSave"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Recovery/RecoveryInfo"><prop oor:name="Enabled" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
"""

CSV_FILTER = "Text - txt - csv (StarCalc)"

# Import options of the CSV filter: comma, double quote, UTF-8, from line 1, standard column
# types, en-US, quoted fields as text off, special numbers (dates, percentages) detected.
CSV_IMPORT = (CSV_FILTER, "44,34,76,1,,1033,false,true")


def csv_options(sheet):
    """Export options of the CSV filter: comma, double quote, UTF-8, from line 1, no column
    formats, en-US, text quoted only where needed, special numbers, cell contents as shown
    (formatted), no formulas, spaces kept, then the 1-based sheet to export (the office then
    names the file after the sheet)."""
    return f"44,34,76,1,,1033,false,true,true,false,false,{sheet}"


class OfficeError(Exception):
    """A document that did not load, or a call that failed or overran."""


class Office:
    def __init__(self):
        import uno  # noqa: F401 (python3-uno; imported here so that a skip can explain its absence)

        self._uno = uno
        self._dir = tempfile.mkdtemp(prefix="brelvo-office-")
        profile = os.path.join(self._dir, "profile")
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w", encoding="utf-8") as f:
            f.write(_REGISTRY)
        self._pipe = f"brelvo_office_{os.getpid()}"
        env = dict(os.environ, SAL_USE_VCLPLUGIN="svp", LC_ALL="C.UTF-8", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        self._log = open(os.path.join(self._dir, "soffice.log"), "wb")
        self._proc = subprocess.Popen(
            [
                SOFFICE,
                "--headless",
                "--invisible",
                "--norestore",
                "--nologo",
                "--nodefault",
                "--nolockcheck",
                "--nofirststartwizard",
                f"-env:UserInstallation={uno.systemPathToFileUrl(profile)}",
                f"--accept=pipe,name={self._pipe};urp;StarOffice.ComponentContext",
            ],
            stdin=subprocess.DEVNULL,
            stdout=self._log,
            stderr=subprocess.STDOUT,
            env=env,
            start_new_session=True,
        )
        self._lock = threading.Lock()
        self._desktop = self._connect()

    # -- process ---------------------------------------------------------------------------

    def _connect(self):
        uno = self._uno
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
        url = f"uno:pipe,name={self._pipe};urp;StarOffice.ComponentContext"
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            if self._proc.poll() is not None:
                self.close()
                raise OfficeError(f"soffice exited with status {self._proc.returncode} while starting")
            try:
                ctx = resolver.resolve(url)
                break
            except Exception:
                if time.monotonic() > deadline:
                    self.close()
                    raise OfficeError("soffice did not accept a connection in time")
                time.sleep(0.1)
        self._ctx = ctx
        return ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)

    def alive(self):
        return self._proc.poll() is None

    def close(self):
        if self._proc.poll() is None:
            try:
                if getattr(self, "_desktop", None) is not None:
                    self._bounded(5.0, self._desktop.terminate)
            except Exception:
                pass
            try:
                self._proc.wait(10)
            except subprocess.TimeoutExpired:
                self._kill()
        self._log.close()
        shutil.rmtree(self._dir, ignore_errors=True)

    def _kill(self):
        try:
            os.killpg(self._proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self._proc.wait()

    def _bounded(self, timeout, fn, *args):
        """Runs fn(*args); kills the office when it overruns, which ends the blocked call."""
        fired = []

        def overrun():
            fired.append(True)
            self._kill()

        timer = threading.Timer(timeout, overrun)
        timer.start()
        try:
            return fn(*args)
        except Exception as e:
            if fired:
                raise OfficeError(f"office call overran {timeout} s and the office was stopped") from e
            raise
        finally:
            timer.cancel()

    # -- documents -------------------------------------------------------------------------

    def _props(self, **kw):
        from com.sun.star.beans import PropertyValue

        out = []
        for k, v in kw.items():
            p = PropertyValue()
            p.Name = k
            p.Value = v
            out.append(p)
        return tuple(out)

    def _load(self, path, password, handler, import_filter):
        props = dict(Hidden=True, ReadOnly=True, RepairPackage=False, MacroExecutionMode=0, UpdateDocMode=0)
        if import_filter is not None:
            props["FilterName"], props["FilterOptions"] = import_filter
        if password is not None:
            props["Password"] = password
        if handler is not None:
            props["InteractionHandler"] = handler
        url = self._uno.systemPathToFileUrl(os.path.abspath(path))
        return self._desktop.loadComponentFromURL(url, "_blank", 0, self._props(**props))

    def convert(self, path, outputs, password=None, import_filter=None, timeout=CALL_TIMEOUT):
        """Loads `path` once and stores it per (kind, target, sheet) of `outputs`: kind "csv"
        writes the 1-based sheet `sheet` as formatted CSV into the directory `target` (the
        office names the file itself), kind "xlsx" writes the file `target`.

        Returns the interaction requests seen while loading and what the office holds of the
        document: "sheets" (the names), "values" (per sheet the cell values of its used area
        as rows of floats and texts, "" when empty; None beyond 100000 cells), "frozen" (per
        sheet the frozen split (columns, rows), or None) and "properties" (title, author,
        subject, company). Raises OfficeError when the document does not load.
        `import_filter` is a (filter name, filter options) pair for input that is no
        spreadsheet package, such as CSV."""
        with self._lock:
            handler = _Recorder()
            doc = None
            try:
                doc = self._bounded(timeout, self._load, path, password, handler, import_filter)
                if doc is None:
                    raise OfficeError(f"document did not load; requests: {handler.requests}")
                info = self._bounded(timeout, _document_info, doc)
                for kind, target, sheet in outputs:
                    if kind == "csv":
                        os.makedirs(target, exist_ok=True)
                        url = self._uno.systemPathToFileUrl(os.path.join(os.path.abspath(target), "out.csv"))
                        props = self._props(FilterName=CSV_FILTER, FilterOptions=csv_options(sheet), Overwrite=True)
                    elif kind == "xlsx":
                        url = self._uno.systemPathToFileUrl(os.path.abspath(target))
                        props = self._props(FilterName="Calc Office Open XML", Overwrite=True)
                    else:
                        raise ValueError(kind)
                    self._bounded(timeout, doc.storeToURL, url, props)
                return handler.requests, info
            except OfficeError:
                raise
            except Exception as e:
                raise OfficeError(f"{type(e).__name__}: {getattr(e, 'Message', e)}; requests: {handler.requests}") from e
            finally:
                if doc is not None and self.alive():
                    try:
                        self._bounded(timeout, doc.close, True)
                    except Exception:
                        pass


def _document_info(doc):
    props = doc.DocumentProperties
    user = props.UserDefinedProperties
    company = user.getPropertyValue("Company") if user.getPropertySetInfo().hasPropertyByName("Company") else ""
    return {
        "sheets": list(doc.Sheets.ElementNames),
        "values": [_used_values(doc.Sheets.getByIndex(i)) for i in range(doc.Sheets.getCount())],
        "frozen": _frozen_panes(doc),
        "properties": {"title": props.Title, "author": props.Author, "subject": props.Subject, "company": company},
    }


def _used_values(sheet, limit=100000):
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress
    if (end.EndColumn + 1) * (end.EndRow + 1) > limit:
        return None
    data = sheet.getCellRangeByPosition(0, 0, end.EndColumn, end.EndRow).getDataArray()
    rows = [list(row) for row in data]
    # An error cell has no data value; its shown text (such as #DIV/0!) stands for it.
    for r, row in enumerate(rows):
        for c, v in enumerate(row):
            if v is None:
                row[c] = sheet.getCellByPosition(c, r).String
    return rows


def _frozen_panes(doc):
    # The office's own .xlsx export of a hidden document drops the panes, so they are read
    # from the view settings: split mode 2 is frozen, and its position then counts cells.
    data = doc.getViewData()
    settings = {p.Name: p.Value for p in data.getByIndex(0)} if data is not None and data.getCount() else {}
    tables = settings.get("Tables")
    out = []
    for i in range(doc.Sheets.getCount()):
        name = doc.Sheets.getByIndex(i).Name
        view = {p.Name: p.Value for p in tables.getByName(name)} if tables is not None and tables.hasByName(name) else {}
        cols = view.get("HorizontalSplitPositionTwips", 0) if view.get("HorizontalSplitMode") == 2 else 0
        rows = view.get("VerticalSplitPositionTwips", 0) if view.get("VerticalSplitMode") == 2 else 0
        out.append((cols, rows) if (cols, rows) != (0, 0) else None)
    return out


def _describe(continuations):
    """A request named by what it lets the handler answer: the bridge cannot convert the
    request's own exception value under every interpreter, but it can list interfaces."""
    names = []
    for cont in continuations:
        for iface in re.findall(r"com\.sun\.star\.task\.XInteraction(\w+)", repr(cont)):
            if iface == "Continuation":
                continue
            names.append(iface)
    if any(n.startswith("Password") for n in names):
        return "password"
    return "request offering " + "/".join(names)


def _make_recorder_class():
    import uno
    import unohelper
    from com.sun.star.task import XInteractionHandler

    class Recorder(unohelper.Base, XInteractionHandler):
        """Answers every interaction request by aborting it, and remembers what was asked: a
        repair prompt, a password request or an import warning all show up here."""

        def __init__(self):
            self.requests = []

        def handle(self, request):
            try:
                conts = request.getContinuations()
                self.requests.append(_describe(conts))
                for cont in conts:
                    if cont.queryInterface(uno.getTypeByName("com.sun.star.task.XInteractionAbort")) is not None:
                        cont.select()
                        return
            except Exception as e:  # an exception must not cross back into the office
                self.requests.append(f"handler fault: {e!r}")

    return Recorder


_recorder_class = None


def _Recorder():
    global _recorder_class
    if _recorder_class is None:
        _recorder_class = _make_recorder_class()
    return _recorder_class()


_instance = None


def available():
    """None when an office can be used, else the reason why not."""
    if SOFFICE is None:
        return "soffice is not installed"
    try:
        import uno  # noqa: F401
    except ImportError:
        return "python3-uno is not installed"
    return None


def instance():
    """The session's office, started on first use (and restarted when an overrun killed it)."""
    global _instance
    if _instance is not None and not _instance.alive():
        _instance.close()
        _instance = None
    if _instance is None:
        _instance = Office()
        atexit.register(_instance.close)
    return _instance
