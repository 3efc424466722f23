#pragma once

#include <functional>
#include <memory>

/**
 * @brief Documents built at the same time, each by one of several builders, each builder on a thread of
 * its own.
 *
 * Builder 1 works on the calling thread; every other is made, used and destroyed on a thread of its own
 * (an office belongs to the thread that started it). Each free builder takes the next document not yet
 * taken, so the documents are begun in order.
 */
namespace DocumentBuilders {

class Builder
{
public:
    virtual ~Builder() = default;
    /// Builds document @p document (from 0), keeping what it made for the caller; throws nothing.
    virtual void build(int document) noexcept = 0;
};

/**
 * Builds the @p documents documents with @p builders builders, made by @p make (place 1 to builders;
 * none: that builder builds nothing). Returns once every document was built or given up, while the
 * calling thread's events go on; an Abandoned from them passes through once every other builder has
 * stopped, the documents not begun by then not built.
 */
void buildAll(int documents, int builders, const std::function<std::unique_ptr<Builder>(int place)>& make);

} // namespace DocumentBuilders
