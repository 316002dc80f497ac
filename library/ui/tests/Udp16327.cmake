# Read by CTest after the discovered tests: the tests on UDP port 16327 run
# one at a time.
set_tests_properties(PropertyPage.DevicesSearchExchangeAndServiceOpenAndThePageFollowsThem
  PROPERTIES RESOURCE_LOCK udp16327)
