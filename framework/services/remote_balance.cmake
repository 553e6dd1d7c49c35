# The remote wave-sheet service of developer builds over the HTTP client. Its
# tests download sheets from a loopback HTTPS server.
zq_module(NAME services_rbgs
  SOURCES
    remote_wave_sheets.cpp
  TESTS
    remote_wave_sheets_test.cpp
  DEPS services_http
)
if(TARGET zq_services_rbgs_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_services_rbgs_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
