#!/usr/bin/env python3
"""Rebuilds the bookmark tree from an exported bookmark HTML file with Python's own markup parser
and prints it as JSON: a list of entries, each a folder (name, dates, toolbar flag, children) or a
link (name, url, date, icon). Usage: export_tree.py FILE"""
import json
import sys
from html.parser import HTMLParser


class TreeBuilder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = []
        self.stack = [self.root]
        self.pending = None   # the folder whose list comes next
        self.text_of = None   # the entry collecting its title
        self.lists = []       # for each open DL: whether it opened a folder

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'h3':
            folder = {'type': 'folder', 'name': '', 'date_added': attrs.get('add_date'),
                      'date_modified': attrs.get('last_modified'),
                      'toolbar': attrs.get('personal_toolbar_folder') == 'true', 'children': []}
            self.stack[-1].append(folder)
            self.pending = folder
            self.text_of = folder
        elif tag == 'a':
            link = {'type': 'url', 'name': '', 'url': attrs.get('href'), 'date_added': attrs.get('add_date'),
                    'icon': attrs.get('icon')}
            self.stack[-1].append(link)
            self.text_of = link
        elif tag == 'dl':
            if self.pending is not None:
                self.stack.append(self.pending['children'])
                self.lists.append(True)
                self.pending = None
            else:
                self.lists.append(False)

    def handle_endtag(self, tag):
        if tag in ('h3', 'a'):
            self.text_of = None
        elif tag == 'dl' and self.lists:
            if self.lists.pop():
                self.stack.pop()

    def handle_data(self, data):
        if self.text_of is not None:
            self.text_of['name'] += data


def main():
    with open(sys.argv[1], encoding='utf-8') as f:
        builder = TreeBuilder()
        builder.feed(f.read())
        builder.close()
    json.dump(builder.root, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main()
