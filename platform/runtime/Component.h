#pragma once
// Component bases: an owner frees the components it owns, and a component
// destroyed on its own leaves its owner, which is told so it can clear its
// reference to it.

#include <string>
#include <vector>

class TObject
{
public:
    virtual ~TObject() = default;
};

class TPersistent : public TObject
{
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent
{
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(Index); }
    std::string Name;

protected:
    // Told of each component inserted into or removed from this owner; an
    // owner holding a reference to the component clears it on opRemove.
    virtual void Notification(TComponent* AComponent, TOperation Operation);

private:
    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};
