# Sourced by ./test and tools/sanitize.sh: how many tests ctest runs at once.
#
# A test spends most of its time waiting on the simulated line (answers, timeouts, the pages'
# pacing): on two CPUs, one test per CPU kept them an eighth busy. So at least eight run at
# once, and one per CPU on a larger machine. KARVEL_TEST_JOBS sets the number.
cpus=$(nproc)
test_jobs=${KARVEL_TEST_JOBS:-$((cpus > 8 ? cpus : 8))}
