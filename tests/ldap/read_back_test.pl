#!/usr/bin/perl
# SPDX-License-Identifier: ISC
# Reads an export and aclstrip's output for it with Perl's Net::LDAP::LDIF,
# a parser of its own beside python-ldap's (read_back_test.py), and checks
# entry by entry that the output means what it should: the same DNs in the
# same order, the leading local configuration entry gone, every other
# attribute type in the same order with the same values in the same order,
# no source or inheritOnCreate attribute, and each of the access-control
# and ownership pairs either exactly as in the input or absent. A pair is
# kept only where its source line is there, and is kept wherever even
# Net::LDAP's canonical DN, which folds less than a server, calls the
# source the entry's own DN.
#
#   read_back_test.pl ACLSTRIP INPUT [INPUT...]
use strict;
use warnings;

use Net::LDAP::LDIF;
use Net::LDAP::Util qw(canonical_dn);

my @pairs = (['aclsource', 'aclentry', 'aclpropagate'], ['ownersource', 'entryowner', 'ownerpropagate']);
my %source = map { $_ => 1 } qw(aclsource ownersource inheritoncreate);
my %stripped = (%source, map { $_ => 1 } qw(aclentry aclpropagate entryowner ownerpropagate));
my $local_entry = 'CN=LOCALHOST';

sub read_entries {
    my ($handle) = @_;
    my $ldif = Net::LDAP::LDIF->new($handle, 'r', onerror => 'die');
    my @entries;
    while (!$ldif->eof) {
        my $entry = $ldif->read_entry;
        push @entries, $entry if $entry;
    }
    return @entries;
}

# The attribute types of an entry in the order they first appear, in lower
# case.
sub types_of {
    my ($entry) = @_;
    my %seen;
    return grep { !$seen{$_}++ } map { lc } $entry->attributes;
}

sub values_of {
    my ($entry, $type) = @_;
    my $values = $entry->get_value($type, asref => 1);
    return $values ? join("\0\n", @$values) : undef;
}

sub same_entry_by_canonical_dn {
    my ($dn, $source) = @_;
    my $left = canonical_dn($dn, casefold => 'lower');
    my $right = canonical_dn($source, casefold => 'lower');
    return defined $left && defined $right && $left eq $right;
}

sub check_pair {
    my ($dn, $before, $after, $pair, $problems) = @_;
    my ($source, @types) = @$pair;
    my ($present, $kept) = ('', '');
    for my $type (@types) {
        $present .= $type . '=' . (values_of($before, $type) // '') . "\n" if $before->exists($type);
        $kept .= $type . '=' . (values_of($after, $type) // '') . "\n" if $after->exists($type);
    }
    my $name = join('/', @types);
    if ($kept ne '' && $kept ne $present) {
        push @$problems, "$dn: $name neither as in the input nor absent";
    } elsif ($kept ne '' && !$before->exists($source)) {
        push @$problems, "$dn: $name kept without $source";
    } elsif ($present ne '' && $kept eq '' && $before->exists($source)
             && same_entry_by_canonical_dn($dn, $before->get_value($source))) {
        push @$problems, "$dn: $name dropped though $source is its own DN";
    }
    return $kept ne '' ? 1 : 0;
}

sub check_entry {
    my ($before, $after, $problems) = @_;
    my $dn = $before->dn;
    for my $type (types_of($after)) {
        push @$problems, "$dn: $type was kept" if $source{$type};
    }
    my @kept_types = grep { !$stripped{$_} } types_of($before);
    if (join(' ', grep { !$stripped{$_} } types_of($after)) ne join(' ', @kept_types)) {
        push @$problems, "$dn: the other attributes changed their set or order";
    }
    for my $type (@kept_types) {
        push @$problems, "$dn: the values of $type changed"
            if (values_of($after, $type) // '') ne values_of($before, $type);
    }
    my $kept = 0;
    $kept += check_pair($dn, $before, $after, $_, $problems) for @pairs;
    return $kept;
}

sub check {
    my ($aclstrip, $path) = @_;
    open(my $input, '<', $path) or die "$path: $!\n";
    my @before = read_entries($input);
    close($input);
    shift @before if @before && $before[0]->dn eq $local_entry;
    open(my $output, '-|', $aclstrip, $path) or die "$aclstrip: $!\n";
    my @after = read_entries($output);
    close($output) or die "$aclstrip $path failed with status $?\n";

    my @problems;
    push @problems, 'the local configuration entry was kept' if grep { $_->dn eq $local_entry } @after;
    my $kept = 0;
    if (join("\n", map { $_->dn } @after) ne join("\n", map { $_->dn } @before)) {
        push @problems, 'the DNs differ or are out of order';
    } else {
        $kept += check_entry($before[$_], $after[$_], \@problems) for 0 .. $#before;
    }
    printf "%s: %d entries read back, %d own access-control or ownership sets kept, %d problems\n",
        $path, scalar @before, $kept, scalar @problems;
    print "  $_\n" for @problems[0 .. ($#problems < 19 ? $#problems : 19)];
    return !@problems;
}

my ($aclstrip, @paths) = @ARGV;
my $failed = grep { !check($aclstrip, $_) } @paths;
exit($failed ? 1 : 0);
