#include "game/menus/news_popup.hpp"
