# Quick start:
#   make run    set up, build and start Volmark (working folders in ./workspace)
#   make test   set up, build and run every test
#   make package  build the Debian package volmark_<version>_amd64.deb (without the tests)
BUILD      ?= build
WORKSPACE  ?= $(CURDIR)/workspace
CMAKE_ARGS ?=
PACKAGE_BUILD ?= build-package

.PHONY: all setup configure build run test demo bench package package-check fuzz clean
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600


all: build

setup:
	@bash tools/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD)

run: build
	mkdir -p $(WORKSPACE)
	cd $(WORKSPACE) && $(CURDIR)/$(BUILD)/bin/volmark

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j2

demo: build
	bash tools/demo.sh $(CURDIR)/$(BUILD)/bin/volmark

bench: build
	bash bench/run.sh $(CURDIR)/$(BUILD)

# A release build of the programs only: no tests, no benchmarks.
package: setup
	cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOLMARK_TESTS=OFF \
	  -DVOLMARK_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) --target package

package-check: setup
	bash tools/package-check.sh
# Long local fuzzing: every target FUZZ_SECONDS seconds from its seed corpus (fuzz/corpus);
# `make fuzz FUZZ_SECONDS=3600 FUZZ_TARGETS=fuzz_xml_loader` for one target.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DVOLMARK_FUZZ=ON -DVOLMARK_GUI=OFF \
	  -DVOLMARK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD)
	bash tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD)
