/*
 * Defines the store's logging category, which shows info messages and above by default.
 */
#include "store/log.h"

namespace store {
Q_LOGGING_CATEGORY(lcStore, "veltrano.store", QtInfoMsg)
} // namespace store
