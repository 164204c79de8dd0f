# make run   set-up, Release build, start the server (PORT, default 8080)
# make test  set-up, sanitizer build, every test through ctest
# make bench set-up, Release build, micro-benchmarks and the HTTP load benchmark
.PHONY: setup run test bench tsan fuzz format clean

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

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
