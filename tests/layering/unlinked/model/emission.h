#include "sequence/dna.h"
