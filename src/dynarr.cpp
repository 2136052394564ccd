#include "dynarr.h"
