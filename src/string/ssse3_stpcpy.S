/* __qalto_ssse3_stpcpy: the complete stpcpy for code compiled for SSSE3
 * (register contract and method in ssse3_copy.inc). */

	.set SSSE3_BOUNDED, 0
	.set SSSE3_STP, 1
#include "string/ssse3_copy.inc"

	SSSE3_COPY __qalto_ssse3_stpcpy
