#pragma once

#include <QString>

namespace AppTitle {

/// The product name cut at its last blank at least once, then again while longer than 40 characters.
/// A name without a blank cannot be cut and is the title whole.
QString fromProductName(const QString& productName);

} // namespace AppTitle
