# make run   set-up, Release build, start the server (PORT, default 8080)
# make test  set-up, sanitizer build, every test through ctest
# make bench set-up, Release build, micro-benchmarks and the HTTP load benchmark
# make fuzz  set-up, fuzz build, every fuzz target for FUZZ_SECONDS (60) each
# make soak  set-up, Release build, a mixed run of 1,000,000 checked requests
.PHONY: setup run test bench tsan fuzz soak format clean

setup:
	@scripts/setup.sh

run: setup
	cmake --preset release
	cmake --build --preset release
	exec build/release/cmd/orv/orv

test: setup
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

tsan: setup
	cmake --preset tsan
	cmake --build --preset tsan
	ctest --preset tsan

bench: setup
	cmake --preset bench
	cmake --build --preset bench
	bench/run.sh build/bench

fuzz: setup
	cmake --preset fuzz
	cmake --build --preset fuzz
	fuzz/run.sh build/fuzz

soak: setup
	cmake --preset release
	cmake --build --preset release
	node bench/soak.mjs build/release/cmd/orv/orv

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
