#include "framework/services/news_service.hpp"
