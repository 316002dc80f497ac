# Read by CTest after the discovered tests: the tests on UDP port 16327 run
# one at a time.
set_tests_properties(TCPDeviceSearchLive.ListsEachSerialOnceOnTheGUIThread
  TCPParamsPage.DiscoveredDeviceCheckedAndKeptForTheNextPages
  TCPParamsPage.ClosedPortAndListingAnewAfterBack
  PROPERTIES RESOURCE_LOCK udp16327)
