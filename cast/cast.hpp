// The cast library: general value conversion.
#pragma once
