/*
 * Keeps the commands in a list and turns changes to it into signals, so listeners can follow its
 * size and whether it is empty without polling.
 */
#include "CommandStack.h"

CommandStack::CommandStack(QObject *parent) : QObject(parent) {}

void CommandStack::push(const std::shared_ptr<PaintCommand> &command)
{
    // Marks the step from empty to filled; a second push does not emit it again.
    if (stack.isEmpty())
        emit emptied(false);
    stack.append(command);
    emit changed(size());
    emit pushed();
    emit increased();
}

void CommandStack::pop()
{
    if (stack.isEmpty())
        return;
    stack.removeLast();
    if (stack.isEmpty())
        emit emptied(true);
    emit changed(size());
    emit poped();
    emit decreased();
}

void CommandStack::remove(const std::shared_ptr<PaintCommand> &command)
{
    // Shared pointers compare by address, so an equal-looking command in another object stays.
    stack.removeAll(command);
    if (stack.isEmpty())
        emit emptied(true);
    emit changed(size());
    emit removed();
    emit decreased();
}

void CommandStack::clear()
{
    if (!stack.isEmpty()) {
        emit changed(0);
        emit emptied(true);
        emit decreased();
    }
    stack.clear();
}

void CommandStack::setCommands(const QVector<std::shared_ptr<PaintCommand>> &commands)
{
    stack = commands;
    emit changed(size());
    emit emptied(stack.isEmpty());
}
