"""Helpers of the office peer tests (tests/oracle/test_office_*.py).

`session` runs one headless LibreOffice per test session over UNO and converts documents to
CSV and .xlsx; `support` wraps the test drivers and the office for the tests; `cfb` builds
compound files to forge containers and re-pack encrypted streams; the drivers' runs come from
tests/support. Run with Debian's interpreter, for example
`BRELVO_BUILD=build /usr/bin/python3 -m pytest -q tests/oracle -k office`."""
