# Quick start:
#   make run    set up, build and start Volmark (working folders in ./workspace)
#   make test   set up, build and run every test
BUILD      ?= build
WORKSPACE  ?= $(CURDIR)/workspace
CMAKE_ARGS ?=

.PHONY: all setup configure build run test demo bench clean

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

clean:
	rm -rf $(BUILD)
