// The file library: file testing, reading and creation through an in-memory overlay.
#pragma once
