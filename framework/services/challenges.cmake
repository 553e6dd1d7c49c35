# Challenges: the code format, and the weekly schedule, share links and the
# slot's lists built on it.
zq_module(NAME services_challenges
  SOURCES
    challenge_codes.cpp
    challenge_lists.cpp
  TESTS
    challenge_codes_test.cpp
    challenge_lists_test.cpp
  DEPS services
)
