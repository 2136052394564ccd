#include "quarle.h"
