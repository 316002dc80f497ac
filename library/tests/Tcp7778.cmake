# Read by CTest after the discovered tests: the tests on TCP port 7778 run
# one at a time.
set_tests_properties(ReadmeBlocks.TheQuickStartRunsAsShown PROPERTIES RESOURCE_LOCK tcp7778)
