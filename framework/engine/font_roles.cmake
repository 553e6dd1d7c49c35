# The font role table: roles to families and metric corrections per locale,
# and where a label's text starts with them.
zq_module(NAME font_roles
  SOURCES
    font_roles.cpp
  TESTS
    font_roles_test.cpp
  DEPS core
)
