#include "wizard/untRegParams.h"
