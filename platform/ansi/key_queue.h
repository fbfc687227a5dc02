// A ring of key words, oldest first: the key decoder's output and the
// queue of each console backend that takes keys from it.
#pragma once

#include <stdint.h>

// The narrowest unsigned type that counts to N: the DOS build keeps its
// queues small.
template <int N, bool = (N <= 255)>
struct KeyQueueIndex {
    using Type = uint8_t;
};
template <int N>
struct KeyQueueIndex<N, false> {
    using Type = uint16_t;
};

template <int N>
class KeyQueue {
    static_assert(N > 0 && N <= 65535, "a queue of 1 to 65535 keys");

public:
    static constexpr int kSize = N;

    int Count() const { return count_; }
    int Room() const { return N - count_; }
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == N; }
    // False, and nothing queued, when the queue is full.
    bool Push(uint16_t key) {
        if (count_ == N) return false;
        keys_[(head_ + count_) % N] = key;
        count_ = static_cast<Index>(count_ + 1);
        return true;
    }
    bool Pop(uint16_t& key) {
        if (count_ == 0) return false;
        key = keys_[head_];
        head_ = static_cast<Index>((head_ + 1) % N);
        count_ = static_cast<Index>(count_ - 1);
        return true;
    }
    void Clear() { head_ = count_ = 0; }

private:
    using Index = typename KeyQueueIndex<N>::Type;
    uint16_t keys_[N] = {};
    Index head_ = 0;
    Index count_ = 0;
};
