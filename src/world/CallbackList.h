#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace demomend
{
// A list of callables that costs one pointer while it is empty, which it
// nearly always is: for the per-property lists of entities.
template<typename Callback>
class CallbackList
{
public:
	CallbackList() = default;
	CallbackList(CallbackList&&) noexcept = default;
	CallbackList& operator=(CallbackList&&) noexcept = default;

	bool empty() const { return !m_List || m_List->empty(); }
	size_t size() const { return m_List ? m_List->size() : 0; }

	void push_back(Callback callback)
	{
		if (!m_List)
			m_List = std::make_unique<std::vector<Callback>>();
		m_List->push_back(std::move(callback));
	}

	void clear() { m_List.reset(); }

	const Callback* begin() const { return m_List ? m_List->data() : nullptr; }
	const Callback* end() const { return m_List ? m_List->data() + m_List->size() : nullptr; }

private:
	std::unique_ptr<std::vector<Callback>> m_List;
};
} // namespace demomend
