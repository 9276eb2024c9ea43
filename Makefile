# The one front door: `make` builds, `make test` installs what is missing and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
# Debian's own interpreter: the one its Python packages (pytest, openpyxl, ...) install into.
PYTHON ?= /usr/bin/python3

.PHONY: all build deps test test-core test-python example bench clean test-sanitize test-sanitize-oracle fuzz-smoke

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	@if [ -f $(BUILD)/src/brelvo_py/_brelvo.abi3.so ]; then cp $(BUILD)/src/brelvo_py/_brelvo.abi3.so brelvo/; fi

deps:
	@tools/deps.sh

test: deps build test-core test-python

test-core:
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-python:
	BRELVO_BUILD=$(abspath $(BUILD)) PYTHONPATH=$(CURDIR) $(PYTHON) -m pytest -q tests/python tests/roads tests/oracle tests/hostile

example: deps build
	@if [ -d examples ] && ls examples/*.py >/dev/null 2>&1; then PYTHONPATH=$(CURDIR) $(PYTHON) examples/export.py out; else echo "no example yet"; fi

bench: deps build
	@if [ -x bench/run ]; then bench/run $(BUILD); else echo "no benchmark yet"; fi

clean:
	rm -rf $(BUILD) brelvo/_brelvo.abi3.so

# The C++ suite under ASan+UBSan+LeakSanitizer, in its own build directory.
SANITIZE_BUILD ?= build-sanitize
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRELVO_SANITIZE=ON -DPython3_EXECUTABLE=$(PYTHON) >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The Python tests of the test drivers against their sanitized builds: the peer oracles and the
# drivers' roads and hostile inputs (a small quarantine keeps the memory ceilings of the
# reader's tests within reach).
DRIVER_TESTS = tests/oracle tests/roads/test_text_and_tree.py tests/roads/test_streaming_driver.py \
  tests/hostile/test_reader_hostile.py tests/hostile/test_reader_fuzz.py tests/hostile/test_damaged_packages.py
test-sanitize-oracle: test-sanitize
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=8 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  BRELVO_BUILD=$(abspath $(SANITIZE_BUILD)) $(PYTHON) -m pytest -q $(DRIVER_TESTS)

# libFuzzer targets (clang), each run briefly over its seed corpus.
FUZZ_BUILD ?= build-fuzz
fuzz-smoke:
	@tools/deps.sh fuzz
	tests/fuzz/build.sh $(FUZZ_BUILD)
	tests/fuzz/run.sh $(FUZZ_BUILD) 5
