// Must not build: the session core knows no family.
#include "families/classic/Prot_ORV.h"
