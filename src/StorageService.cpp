#include "StorageService.h"
