#include "apppages.h"
