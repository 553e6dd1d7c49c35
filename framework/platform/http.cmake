# Blocking HTTP transfers on libcurl (http_transport.hpp). Only this library
# includes curl; the TLS test server of its tests uses OpenSSL.
find_package(CURL REQUIRED)
zq_module(NAME http
  SOURCES
    curl_http.cpp
  TESTS
    curl_http_test.cpp
  DEPS core
)
target_link_libraries(zq_http PRIVATE CURL::libcurl)
if(TARGET zq_http_test)
  find_package(OpenSSL REQUIRED)
  target_link_libraries(zq_http_test PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
