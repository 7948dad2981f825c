/*
 * Manages the storage that a property cell owns. m_Storage says how the value bytes are read and
 * what must be freed, so copies, moves and Release change it together with the bytes and the
 * length. EnsureString and EnsureArray allocate before they call Release, so a failed allocation
 * leaves the cell as it was.
 */
#include "datatables/PropertyValue.h"

#include <utility>

namespace demomend
{
// The member initializers have already made this an empty cell, so the assignment finds nothing to
// free.
PropertyValue::PropertyValue(const PropertyValue& other)
{
	*this = other;
}

PropertyValue::PropertyValue(PropertyValue&& other) noexcept
{
	std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
	m_Storage = other.m_Storage;
	m_ArrayLength = other.m_ArrayLength;
	// Otherwise both cells would hold the same pointer and their destructors would free it twice.
	std::memset(other.m_Bytes, 0, sizeof(other.m_Bytes));
	other.m_Storage = Storage::None;
	other.m_ArrayLength = 0;
}

PropertyValue& PropertyValue::operator=(const PropertyValue& other)
{
	if (this == &other)
		return *this;
	switch (other.m_Storage)
	{
	case Storage::None:
		Release();
		std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
		break;
	case Storage::String:
	{
		bool created;
		if (m_Storage != Storage::String)
			Release();
		std::memcpy(EnsureString(created), other.Load<char*>(0), StringCapacity);
		break;
	}
	case Storage::Array:
	{
		const std::span<const PropertyValue> source = other.GetArrayStorage();
		PropertyValue* copy = source.empty() ? nullptr : new PropertyValue[source.size()];
		for (size_t i = 0; i < source.size(); ++i)
		{
			try
			{
				copy[i] = source[i];
			}
			catch (...)
			{
				delete[] copy;
				throw;
			}
		}
		// The copy is complete here, so an element that throws above leaves the old value in
		// place.
		Release();
		Store(0, copy);
		Store(8, static_cast<uint32_t>(source.size()));
		m_Storage = Storage::Array;
		m_ArrayLength = other.m_ArrayLength;
		break;
	}
	}
	return *this;
}

PropertyValue& PropertyValue::operator=(PropertyValue&& other) noexcept
{
	if (this != &other)
	{
		Release();
		std::memcpy(m_Bytes, other.m_Bytes, sizeof(m_Bytes));
		m_Storage = other.m_Storage;
		m_ArrayLength = other.m_ArrayLength;
		std::memset(other.m_Bytes, 0, sizeof(other.m_Bytes));
		other.m_Storage = Storage::None;
		other.m_ArrayLength = 0;
	}
	return *this;
}

char* PropertyValue::EnsureString(bool& created)
{
	if (m_Storage == Storage::String)
	{
		created = false;
		return Load<char*>(0);
	}
	char* buffer = new char[StringCapacity]();
	Release();
	Store(0, buffer);
	m_Storage = Storage::String;
	created = true;
	return buffer;
}

std::span<PropertyValue> PropertyValue::EnsureArray(uint32_t count, bool& created)
{
	// An existing array is returned with the room it has, whatever `count` asks for.
	if (m_Storage == Storage::Array)
	{
		created = false;
		return GetArrayStorage();
	}
	// A count of 0 still makes an Array cell, with a null pointer, so the next call does not
	// create again.
	PropertyValue* cells = count ? new PropertyValue[count] : nullptr;
	Release();
	Store(0, cells);
	Store(8, count);
	m_Storage = Storage::Array;
	created = true;
	return { cells, count };
}

void PropertyValue::Release() noexcept
{
	switch (m_Storage)
	{
	case Storage::None:
		break;
	case Storage::String:
		delete[] Load<char*>(0);
		break;
	case Storage::Array:
		delete[] Load<PropertyValue*>(0);
		break;
	}
	std::memset(m_Bytes, 0, sizeof(m_Bytes));
	m_Storage = Storage::None;
	m_ArrayLength = 0;
}
} // namespace demomend
