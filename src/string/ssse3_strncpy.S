/* __qalto_ssse3_strncpy: the complete strncpy for code compiled for SSSE3
 * (register contract and method in ssse3_copy.inc). */

	.set SSSE3_BOUNDED, 1
	.set SSSE3_STP, 0
#include "string/ssse3_copy.inc"

	SSSE3_COPY __qalto_ssse3_strncpy
